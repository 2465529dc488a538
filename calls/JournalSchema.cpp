#include "calls/JournalSchema.h"

#include "calls/LayoutSteps.h"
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

void tellNotMade(JournalStore& store, const Error& error) {
    tellOnce(QStringLiteral("journal not made on ") + store.engineName(),
             QStringLiteral("Журнал изменений не создан (%1); программа работает без журнала")
                 .arg(error.message()));
}

// An older file that could not be upgraded is used as it is; without its
// journal, what is missing is the journal.
void tellNotUpgraded(EngineConnection& engine, JournalStore& store, const QString& journal,
                     const Error& error) {
    if (!store.hasTable(journal))
        return tellNotMade(store, error);
    tellOnce(
        QStringLiteral("layout not upgraded on ") + store.engineName(),
        QStringLiteral("Файл базы вызовов «%1» записан более старой версией программы, и обновить его не "
                       "удалось (%2). Программа работает с ним как есть и попробует обновить его при "
                       "следующем открытии")
            .arg(engine.fileFacts(QStringLiteral("SELECT file FROM pragma_database_list WHERE name = 'main'"))
                     .value(0),
                 error.message()));
}

} // namespace

void ensureJournal(EngineConnection& engine) {
    const std::unique_ptr<JournalStore> store = engine.journalStore();
    const QString journal = QStringLiteral("Zhurnal");
    const QByteArray script =
        journalSchema(QStringLiteral(":/calls/%1/journal.sql").arg(store->engineName()));
    if (layoutOlder(engine)) {
        // A file that may only be read keeps its layout; its opening said so
        // where that leaves it without the journal.
        if (!engine.readOnlyFile().isEmpty()) {
            if (store->hasTable(journal))
                ensureWhole(*store, journal, script);
            return;
        }
        try {
            // The journal's triggers lock the calls anyway; locked first, the
            // calls make workstations starting together make the journal one
            // after the other, and the later ones find it made.
            upgradeLayout(engine, *store,
                          [&] { store->createTable(journal, QStringLiteral("Vse"), script); });
        } catch (const Error& error) {
            tellNotUpgraded(engine, *store, journal, error);
            return;
        }
    }
    if (store->hasTable(journal))
        return ensureWhole(*store, journal, script);
    try {
        store->createTable(journal, QStringLiteral("Vse"), script);
    } catch (const Error& error) {
        tellNotMade(*store, error);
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
