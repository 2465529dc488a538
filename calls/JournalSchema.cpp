#include "db/JournalSchema.h"

#include "db/Error.h"
#include "db/postgresql/PgConnection.h"
#include "db/sqlite/Statement.h"

#include <QFile>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

bool hasJournal(sqlite3* db) {
    Statement statement(
        db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'Zhurnal'"));
    return statement.step();
}

bool hasJournal(PgConnection& server) {
    return !PQgetisnull(server.exec("SELECT to_regclass('zhurnal')").get(), 0, 0);
}

QByteArray journalSchema(const QString& resource) {
    QFile file(resource);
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
    const QByteArray schema = journalSchema(QStringLiteral(":/calls/sqlite/journal.sql"));
    execute(db, "BEGIN IMMEDIATE");
    try {
        // Another workstation may have made it while this one waited for the lock.
        if (!hasJournal(db))
            execute(db, schema.constData());
        execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void createJournal(PgConnection& server) {
    const QByteArray schema = journalSchema(QStringLiteral(":/calls/postgresql/journal.sql"));
    server.begin();
    try {
        // The journal's triggers take this lock on the calls anyway; taken
        // first, it makes workstations starting together make the journal
        // one after the other, and the later ones find it made.
        server.exec("LOCK TABLE Vse IN SHARE ROW EXCLUSIVE MODE");
        if (!hasJournal(server))
            server.run(schema);
        server.exec("COMMIT");
    } catch (...) {
        server.rollBack();
        throw;
    }
}

template <typename Database> void ensure(Database& database) {
    static bool told = false;
    if (hasJournal(database))
        return;
    try {
        createJournal(database);
    } catch (const Error& error) {
        if (told)
            return;
        told = true;
        handleError(
            DatabaseError(QStringLiteral("Журнал изменений не создан (%1); программа работает без журнала")
                              .arg(error.message())));
    }
}

} // namespace

void ensureJournal(sqlite3* db) {
    ensure(db);
}

void ensureJournal(PgConnection& server) {
    ensure(server);
}
