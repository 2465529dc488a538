/*
 * Lends prepared statements by their exact SQL text and keeps up to 32 returned ones. Since take
 * removes a statement from kept_, two simultaneous users of one text get separate statements.
 * Clearing finalizes only those given back, so each loan must end in giveBack before the cache
 * goes.
 */
#include "db/sqlite/SqliteStatementCache.h"

#include <sqlite3.h>

SqliteStatementCache::SqliteStatementCache(sqlite3* db, const DatabaseRules& rules)
    : db_(db)
    , rules_(rules) {}

SqliteStatementCache::~SqliteStatementCache() {
    clear();
}

sqlite3_stmt* SqliteStatementCache::take(const QByteArray& sql) {
    for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
        if (kept->sql == sql) {
            sqlite3_stmt* statement = kept->statement;
            // A reverse iterator's base() lies one past its element, so the next one's base() is
            // the element itself.
            kept_.erase(std::next(kept).base());
            return statement;
        }
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

void SqliteStatementCache::giveBack(const QByteArray& sql, sqlite3_stmt* statement) {
    sqlite3_clear_bindings(statement);
    if (sqlite3_reset(statement) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    if (kept_.size() == capacity) {
        sqlite3_finalize(kept_.front().statement);
        kept_.erase(kept_.begin());
    }
    kept_.push_back({sql, statement});
}

void SqliteStatementCache::clear() {
    for (const Kept& kept : kept_)
        sqlite3_finalize(kept.statement);
    kept_.clear();
}
