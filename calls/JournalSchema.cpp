#include "calls/JournalSchema.h"

#include "calls/OpeningNotice.h"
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

// Another client may drop or change a trigger, and the journal would then
// miss changes without a word; put back where the program may write.
void ensureWhole(JournalStore& store, const QString& journal, const QByteArray& script) {
    const QStringList damaged = store.damagedParts(journal, script);
    if (damaged.isEmpty())
        return;
    try {
        store.repair(journal, script);
    } catch (const Error& error) {
        const QString why =
            dynamic_cast<const RepairReservedToOwner*>(&error)
                ? QStringLiteral("восстановить журнал может только его владелец: make-database "
                                 "URI --upgrade от имени суперпользователя сервера")
                : error.message();
        tellOnce(QStringLiteral("journal damaged on ") + store.engineName(),
                 QStringLiteral("Журнал изменений повреждён: изменения записываются в него не полностью. "
                                "Сообщите администратору: журнал нужно восстановить.\n\nДля администратора: "
                                "не совпадают с определениями программы: %1; %2")
                     .arg(damaged.join(QStringLiteral(", ")), why));
    }
}

} // namespace

void ensureJournal(EngineConnection& engine) {
    const std::unique_ptr<JournalStore> store = engine.journalStore();
    const QString journal = QStringLiteral("Zhurnal");
    const QByteArray script =
        journalSchema(QStringLiteral(":/calls/%1/journal.sql").arg(store->engineName()));
    if (store->hasTable(journal))
        return ensureWhole(*store, journal, script);
    try {
        // The journal's triggers lock the calls anyway; locked first, the
        // calls make workstations starting together make the journal one
        // after the other, and the later ones find it made.
        store->createTable(journal, QStringLiteral("Vse"), script);
    } catch (const Error& error) {
        tellOnce(QStringLiteral("journal not made on ") + store->engineName(),
                 QStringLiteral("Журнал изменений не создан (%1); программа работает без журнала")
                     .arg(error.message()));
    }
}

bool journalWhole(EngineConnection& engine) {
    const std::unique_ptr<JournalStore> store = engine.journalStore();
    const QString journal = QStringLiteral("Zhurnal");
    return store->hasTable(journal) &&
           store
               ->damagedParts(
                   journal, journalSchema(QStringLiteral(":/calls/%1/journal.sql").arg(store->engineName())))
               .isEmpty();
}
