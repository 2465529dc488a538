#pragma once

class SqliteStatementCache;

// A write transaction on a SQLite connection that holds the file's write lock
// from its start: until commit() succeeds nothing is in the file, and leaving
// it any other way, a throw included, rolls all of it back. Begun inside
// another, it is part of that one, which commits or rolls back the whole.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteStatementCache& statements);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteStatementCache& statements_;
    bool outermost_;
};
