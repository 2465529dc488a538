#include "calls/JournalSchema.h"

#include "db/Engine.h"
#include "db/Error.h"
#include "db/JournalStore.h"

#include <QFile>
#include <QStringList>

namespace {

QByteArray journalSchema(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(QStringLiteral("The change journal's schema is missing from the program"));
    return file.readAll();
}

} // namespace

void ensureJournal(EngineConnection& engine) {
    static QStringList toldOn; // the engines on which the user was told
    const std::unique_ptr<JournalStore> store = engine.journalStore();
    const QString journal = QStringLiteral("Zhurnal");
    if (store->hasTable(journal))
        return;
    try {
        // The journal's triggers lock the calls anyway; locked first, the
        // calls make workstations starting together make the journal one
        // after the other, and the later ones find it made.
        store->createTable(journal, QStringLiteral("Vse"),
                           journalSchema(QStringLiteral(":/calls/%1/journal.sql").arg(store->engineName())));
    } catch (const Error& error) {
        if (toldOn.contains(store->engineName()))
            return;
        toldOn << store->engineName();
        handleError(
            DatabaseError(QStringLiteral("Журнал изменений не создан (%1); программа работает без журнала")
                              .arg(error.message())));
    }
}
