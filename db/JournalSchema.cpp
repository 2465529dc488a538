/*
 * Makes sure a database has the journal table, running the bundled SQL script in one transaction
 * when it is missing. The first check takes no write lock, so an existing journal costs one
 * lookup. An Error during creation is reported once per process and does not reach the caller.
 */
#include "db/JournalSchema.h"

#include "db/Error.h"
#include "db/Statement.h"

#include <QFile>
#include <sqlite3.h>

namespace {

bool hasJournal(sqlite3* db) {
    Statement statement(
        db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'Zhurnal'"));
    return statement.step();
}

QByteArray journalSchema() {
    QFile file(QStringLiteral(":/db/journal.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(QStringLiteral("The change journal's schema is missing from the program"));
    return file.readAll();
}

void execute(sqlite3* db, const char* sql) {
    char* failure = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &failure) != SQLITE_OK) {
        const QString message = QString::fromUtf8(failure ? failure : sqlite3_errmsg(db));
        sqlite3_free(failure);
        throw EngineError(message);
    }
}

void createJournal(sqlite3* db) {
    const QByteArray schema = journalSchema();
    // IMMEDIATE takes the write lock before the second check, so no other writer can create the
    // table between that check and the script.
    execute(db, "BEGIN IMMEDIATE");
    try {
        // Another workstation may have made it while this one waited for the lock.
        if (!hasJournal(db))
            execute(db, schema.constData());
        execute(db, "COMMIT");
    } catch (...) {
        // Bypasses execute so that a failed rollback cannot replace the error being rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

void ensureJournal(sqlite3* db) {
    static bool told = false;
    if (hasJournal(db))
        return;
    try {
        createJournal(db);
    } catch (const Error& error) {
        // Later calls still retry the creation but fail silently.
        if (told)
            return;
        told = true;
        handleError(
            DatabaseError(QStringLiteral("Журнал изменений не создан (%1); программа работает без журнала")
                              .arg(error.message())));
    }
}
