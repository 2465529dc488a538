/*
 * Turns the state of an opened call database file into notices for the user, and refuses with a
 * DatabaseError a file the program cannot work with. Both checks ask the engine about the file,
 * build a text that names it and hand it to tellOnce under a subject made of a prefix and the
 * file's path. The set of subjects already told is the only state that changes between calls, and
 * it lasts as long as the process. Refusals are thrown past that set, so they come back at each
 * call.
 */
#include "calls/OpeningNotice.h"

#include "calls/CallTables.h"
#include "calls/LayoutSteps.h"
#include "db/Engine.h"
#include "db/Error.h"
#include "db/FileSystem.h"
#include "db/JournalStore.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {
// Holds subjects such as "wal " plus the path, not texts: a second text under the same subject is
// dropped, and a file replaced under the same path stays told.
QSet<QString> told;
} // namespace

void tellOnce(const QString& subject, const QString& text) {
    if (told.contains(subject))
        return;
    // Recorded before the notice goes out, so a call that comes in with the same subject while
    // handleError runs returns at once.
    told.insert(subject);
    handleError(DatabaseError(text));
}

void tellIfReadOnly(EngineConnection& engine) {
    const QString file = engine.readOnlyFile();
    // An empty name means there is no read-only file to tell of.
    if (file.isEmpty())
        return;
    // An older file gets what its layout lacks at its first open, which one
    // that may only be read refuses. Without the journal its calls are read
    // as they are; without columns the windows name, they cannot be.
    const std::unique_ptr<JournalStore> store = engine.journalStore();
    // An older file without "Vse" has no calls to speak of here and gets only the plain read-only
    // notice at the end.
    if (layoutOlder(engine) && store->hasTable(QStringLiteral("Vse"))) {
        const QString older =
            QStringLiteral("Файл базы вызовов «%1» записан более старой версией программы и "
                           "открыт только для чтения, поэтому программа не может обновить его до "
                           "своей версии: ")
                .arg(file);
        // Checked before the journal, because a file may lack both and missing columns rule out
        // showing the calls at all.
        if (lackedStepsAddColumns(engine))
            throw DatabaseError(older +
                                QStringLiteral("в нём нет столбцов, которые она показывает. Программа с "
                                               "ним не работает, пока запись в этот файл не будет "
                                               "разрешена, а тогда обновит его сама"));
        // Shares its subject with the plain notice below, so one file gets one or the other, never
        // both.
        if (!store->hasTable(QStringLiteral("Zhurnal")))
            return tellOnce(QStringLiteral("read-only ") + file,
                            older +
                                QStringLiteral("в нём нет журнала изменений. Вызовы показаны как есть; "
                                               "сохранить изменения не удастся, пока запись в этот файл не "
                                               "будет разрешена, а тогда программа обновит его сама"));
    }
    tellOnce(
        QStringLiteral("read-only ") + file,
        QStringLiteral("Файл базы вызовов «%1» открыт только для чтения; сохранить изменения не удастся, "
                       "пока запись в этот файл не будет разрешена")
            .arg(file));
}

namespace {

// The triggers the program makes: the search key's, and the journal's.
QSet<QString> ownTriggers() {
    QSet<QString> names{QStringLiteral("Vse FindField guard"), QStringLiteral("Vse FindField on insert"),
                        QStringLiteral("Vse FindField on update")};
    // Journal trigger names are read from the script itself, so a trigger added there is known
    // here without a second list. The script must write CREATE TRIGGER followed directly by the
    // name in double quotes; if it cannot be opened, only the three names above count as the
    // program's own.
    QFile journal(QStringLiteral(":/calls/sqlite/journal.sql"));
    if (journal.open(QIODevice::ReadOnly)) {
        static const QRegularExpression trigger(QStringLiteral(R"re(CREATE TRIGGER "([^"]+)")re"));
        for (const QRegularExpressionMatch& match : trigger.globalMatch(QString::fromUtf8(journal.readAll())))
            names.insert(match.captured(1));
    }
    return names;
}

// Compared exactly, case included. A table the program starts to make must be added here, or its
// own files will be reported as another program's.
const QStringList ownTables = {QStringLiteral("Vse"), QStringLiteral("Specializaciy"),
                               QStringLiteral("Deistviy"), QStringLiteral("Zhurnal")};

// The names A and B give «A», «B». An empty list would still give «», so callers check for that
// first.
QString quotedList(const QStringList& names) {
    return u'«' + names.join(QStringLiteral("», «")) + u'»';
}

} // namespace

bool tellIfUnexpected(EngineConnection& engine) {
    // A server has no file to tell of.
    const QStringList files =
        engine.fileFacts(QStringLiteral("SELECT file FROM pragma_database_list WHERE name = 'main'"));
    if (files.isEmpty())
        return true;
    const QString& file = files.front();
    // Each row is the type, a space and the name, as in "table Vse". The escape makes the
    // underscore literal, so only SQLite's own sqlite_ objects are left out.
    const QStringList objects =
        engine.fileFacts(QStringLiteral("SELECT type || ' ' || name FROM sqlite_schema WHERE name NOT LIKE "
                                        "'sqlite!_%' ESCAPE '!' ORDER BY type, name"));
    if (objects.isEmpty())
        throw DatabaseError(
            QStringLiteral("Файл «%1» пуст: в нём нет базы вызовов, и программа с ним не работает. "
                           "Сообщите администратору: нужен файл базы вызовов")
                .arg(file));
    // On a local disk WAL is the mode the program's files are made in; on a
    // share the connection has already turned it back where it could.
    if (onNetworkShare(file) && engine.fileFacts(QStringLiteral("PRAGMA journal_mode")).value(0) == u"wal")
        tellOnce(
            QStringLiteral("wal ") + file,
            QStringLiteral("Файл базы вызовов «%1» лежит на сетевом диске и ведётся в режиме WAL, а в этом "
                           "режиме сохранения с разных рабочих мест могут затереть друг друга. Программа "
                           "работает с ним и дальше; сообщите администратору, чтобы он вернул файлу "
                           "обычный режим, когда с ним никто не работает")
                .arg(file));
    QStringList foreignTables;
    QStringList foreignTriggers;
    bool callsAreATable = false;
    const QSet<QString> triggers = ownTriggers();
    for (const QString& object : objects) {
        // Only the first space separates: "trigger Vse FindField guard" gives the type "trigger"
        // and the name "Vse FindField guard", spaces kept.
        const QString type = object.section(u' ', 0, 0);
        const QString name = object.section(u' ', 1);
        // A view named "Vse" fails this test and, being in ownTables, is not foreign either; it
        // leaves callsAreATable false for the last notice.
        if (type == u"table" && name == u"Vse")
            callsAreATable = true;
        else if ((type == u"table" || type == u"view") && !ownTables.contains(name))
            foreignTables << name;
        else if (type == u"trigger" && !triggers.contains(name))
            foreignTriggers << name;
    }
    const QString version = engine.fileFacts(QStringLiteral("PRAGMA user_version")).value(0);
    // An answer that is missing or not a number converts to 0, so it never counts as newer; a
    // version equal to the program's does not either.
    const bool newer = version.toInt() > callLayoutVersion();
    if (newer || !foreignTables.isEmpty()) {
        QStringList found;
        if (newer)
            found << QStringLiteral("номер версии схемы %1").arg(version);
        if (!foreignTables.isEmpty())
            found << QStringLiteral("таблицы, которых программа не знает: %1").arg(quotedList(foreignTables));
        // Both findings go into one notice, joined by a semicolon. Passing both values to a single
        // arg call fills the places in one pass, so a "%2" inside a file's path stays as it is.
        tellOnce(QStringLiteral("newer ") + file,
                 QStringLiteral("Файл базы вызовов «%1» записан более новой версией программы или другой "
                                "программой (%2). Программа работает с ним и дальше, но только со своими "
                                "таблицами; то, что добавила другая программа, она не видит и не меняет")
                     .arg(file, found.join(QStringLiteral("; "))));
    }
    if (!foreignTriggers.isEmpty())
        tellOnce(
            QStringLiteral("foreign triggers ") + file,
            QStringLiteral("В файле базы вызовов «%1» есть триггеры, которых программа не делала: %2. Они "
                           "срабатывают при сохранениях программы и могут записывать данные пациентов "
                           "куда угодно; программа работает дальше и их не трогает. Сообщите "
                           "администратору")
                .arg(file, quotedList(foreignTriggers)));
    // Also reached when the file holds other objects but no "Vse" at all.
    if (!callsAreATable)
        tellOnce(
            QStringLiteral("calls no table ") + file,
            QStringLiteral("В файле базы вызовов «%1» вызовы («Vse») — не таблица. Программа показывает то, "
                           "что в нём есть, но сохранить вызовы и вести журнал изменений не может. "
                           "Сообщите администратору")
                .arg(file));
    return callsAreATable;
}

void forgetWhatWasToldForTests() {
    told.clear();
}
