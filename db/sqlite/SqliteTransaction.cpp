/*
 * Opens the transaction on construction and asks SQLite's autocommit flag on destruction whether
 * it is still open.
 */
#include "db/sqlite/SqliteTransaction.h"

#include "db/sqlite/Statement.h"
#include "db/sqlite/StatementCache.h"

#include <sqlite3.h>

SqliteTransaction::SqliteTransaction(StatementCache& statements)
    : statements_(statements) {
    Statement(statements_, QStringLiteral("BEGIN IMMEDIATE")).step();
}

SqliteTransaction::~SqliteTransaction() {
    // Autocommit is on again after a successful COMMIT, so a finished transaction is not rolled
    // back.
    if (!sqlite3_get_autocommit(statements_.database()))
        sqlite3_exec(statements_.database(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    Statement(statements_, QStringLiteral("COMMIT")).step();
}
