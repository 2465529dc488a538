#pragma once

#include <QByteArray>
#include <cstddef>
#include <vector>

class DatabaseRules;
struct sqlite3;
struct sqlite3_stmt;

// The statements a connection runs again and again, kept prepared between
// uses. SQLite compiles every trigger a write fires into the write's
// statement, so preparing a write on a table with the change journal's
// triggers costs more than running it; kept, it is compiled once.
//
// A kept statement is always reset, so it holds no lock and no read
// transaction open between uses. A schema changed by another client, or by
// this one, is no reason to drop it: SQLite prepares it again by itself on
// its next run, triggers and columns as they are then. A file replaced at the
// path is another connection, with a cache of its own.
class SqliteStatementCache {
public:
    // The connection's handle, and the rules its failures are worded by.
    SqliteStatementCache(sqlite3* db, const DatabaseRules& rules);
    ~SqliteStatementCache();
    SqliteStatementCache(const SqliteStatementCache&) = delete;
    SqliteStatementCache& operator=(const SqliteStatementCache&) = delete;

    sqlite3* database() const { return db_; }
    const DatabaseRules& rules() const { return rules_; }
    // A statement of the SQL text for one use, kept from before or prepared
    // now; nullptr when SQLite refuses the text (its message is the connection's).
    sqlite3_stmt* take(const QByteArray& sql);
    // Takes back a statement after its use: reset and its values unbound, it
    // is kept for the next use of its text, and the one used longest ago
    // makes room. A statement whose last run failed is finalized instead.
    void giveBack(const QByteArray& sql, sqlite3_stmt* statement);
    void clear();

private:
    // A few dozen: the write, read-back and transaction statements of the
    // forms the program edits, each table's updates by the columns changed.
    static constexpr std::size_t capacity = 32;
    struct Kept {
        QByteArray sql;
        sqlite3_stmt* statement;
    };

    sqlite3* db_;
    const DatabaseRules& rules_;
    std::vector<Kept> kept_; // the most recently used last
};
