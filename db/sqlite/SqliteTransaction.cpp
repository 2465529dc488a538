/*
 * Issues BEGIN IMMEDIATE, COMMIT and ROLLBACK around a scope, but only if the connection was in
 * autocommit mode at construction.
 */
#include "db/sqlite/SqliteTransaction.h"

#include "db/sqlite/SqliteResultReader.h"
#include "db/sqlite/SqliteStatementCache.h"

#include <sqlite3.h>

SqliteTransaction::SqliteTransaction(SqliteStatementCache& statements)
    : statements_(statements)
    , outermost_(sqlite3_get_autocommit(statements.database()) != 0) {
    if (outermost_)
        SqliteResultReader(statements_, QStringLiteral("BEGIN IMMEDIATE")).step();
}

SqliteTransaction::~SqliteTransaction() {
    // Autocommit is on again after a successful COMMIT, or when SQLite itself rolled back on an
    // error; nothing is left to undo then.
    if (outermost_ && !sqlite3_get_autocommit(statements_.database()))
        sqlite3_exec(statements_.database(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    if (outermost_)
        SqliteResultReader(statements_, QStringLiteral("COMMIT")).step();
}
