/*
 * Checks that what other clients commit to the lists is counted and told, while the program's own
 * saves are left out and the rows already read stay as they are. The first tests use
 * ChangesElsewhere directly over a DataWindow; the later ones check the wording and the lines in
 * the program's windows. A change elsewhere is made through TestDatabase, which has a connection
 * of its own, and a save of the program goes through a Query. Counts arrive with a delay, so the
 * checks wait for them, or for a last action that is known to be counted after the rest.
 */
#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "Typing.h"
#include "WindowSet.h"

#include "calls/ChangesElsewhere.h"
#include "calls/ChangesWording.h"
#include "calls/OpeningNotice.h"
#include "controls/DataEdit.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString calls = QStringLiteral("Vse");
const QString actions = QStringLiteral("Deistviy");

bool filled(const TestDatabase& db, const QStringList& specializations) {
    db.addCalls(specializations);
    return true;
}

// The register over calls of the given specializations, and what it counts
// of the calls and the actions from the moment it read them.
struct Watched {
    Watched(const QString& engine, const QStringList& specializations)
        : db(engine)
        , callsAdded(filled(db, specializations))
        , changes(window.connection()) {
        changes.restart(calls);
        changes.restart(actions);
    }

    // The order of these members matters, as they are built in it: the database first, then its
    // calls, then the window that reads them, then the counting over the window's connection. With
    // window above callsAdded the list would be read empty.
    TestDatabase db;
    bool callsAdded;
    DataWindow window;
    ChangesElsewhere changes;
};

// "added|changed|deleted".
QString counted(const ChangesElsewhere& changes, const QString& table) {
    const ListChanges counts = changes.changes(table);
    return QStringLiteral("%1|%2|%3").arg(counts.added).arg(counts.changed).arg(counts.deleted);
}

// Another client adds an action, and the changes are waited for until it is
// counted: everything that client committed before it has been read by then,
// so that what was not counted is known not to count.
void lastlyAnActionElsewhere(const TestDatabase& db, const ChangesElsewhere& changes) {
    const int before = changes.changes(actions).added;
    db.exec(QStringLiteral("INSERT INTO Deistviy (\"Действие\") VALUES ('Госпитализация')"));
    QTRY_COMPARE(changes.changes(actions).added, before + 1);
}

void threeCalls(TestDatabase& db) {
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Кардиологическая"), QStringLiteral("Детская")});
}

// The line's text past its time: "добавлено 3 вызова, изменено 1 — …".
QString lineAfterItsTime(const QLabel* line = Form2->ChangesLine) {
    // The time differs from run to run, so it is matched by its shape and cut off: «С 14:32 на
    // других рабочих местах: изменено 1 вызов» gives «изменено 1 вызов». A line without that start
    // comes back with a question mark in front, which keeps it from equalling an expected text and
    // still shows it in the failure. An empty line gives «?».
    static const QRegularExpression start(QStringLiteral("^С \\d\\d:\\d\\d на других рабочих местах: "));
    QString text = line->text();
    const QRegularExpressionMatch found = start.match(text);
    return found.hasMatch() ? text.mid(found.capturedLength()) : u'?' + text;
}

// The key of a row of the register as it was read.
qint64 registerKey(int row) {
    // This local name hides the table name calls above. The key is read from the stored cell as
    // decimal digits, so the row must exist and have a key: the cell is used without a check.
    const Query& calls = *Form2->ADOQuery1;
    const Cell key = calls.storedCell(row, calls.fieldByName(QStringLiteral("Код")).index);
    return QByteArray(key->data(), qsizetype(key->size())).toLongLong();
}

} // namespace

// Qt Test runs each private slot as a test, with init before each row of its data. A slot ending
// in _data fills the rows for the test of the same name; onEveryEngine gives one row per engine,
// and a test without such a slot names its engine itself.
class ChangesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void anotherClientsChangesAreCountedByCall_data();
    void anotherClientsChangesAreCountedByCall();
    void theProgramsOwnSavesDoNotCount_data() { onEveryEngine(); }
    void theProgramsOwnSavesDoNotCount();
    void anotherFilesSavesHideNothing();
    void askingAFileLockedByAnotherProgramWaitsForNothing();
    void whatArrivesWhileTheListIsReadIsReadAfter();
    void aChangedCallTellsWhatItHoldsNow_data() { onEveryEngine(); }
    void aChangedCallTellsWhatItHoldsNow();
    void aNewReadCountsAnew_data() { onEveryEngine(); }
    void aNewReadCountsAnew();
    void noticesComeAgainAfterTheServerWasGone();
    void aJournalThatCannotTellSaysSo_data();
    void aJournalThatCannotTellSaysSo();
    void theLineCountsInWords_data();
    void theLineCountsInWords();
    void theRegisterTellsUntilTheNextSearch_data() { onEveryEngine(); }
    void theRegisterTellsUntilTheNextSearch();
    void theEditorWarnsOfTheShownCall_data() { onEveryEngine(); }
    void theEditorWarnsOfTheShownCall();
    void theReferenceListsTellOfTheirEntries_data() { onEveryEngine(); }
    void theReferenceListsTellOfTheirEntries();

private:
    std::unique_ptr<ErrorRecorder> errors_;
};

void ChangesTest::init() {
    // The old recorder must be gone before the new one is made. The assignment alone would build
    // the new one first and destroy the old one after it, and both act on the same error box.
    errors_.reset();
    errors_ = std::make_unique<ErrorRecorder>();
    forgetWhatWasToldForTests();
}

// Each call counts once, for what became of it since the list was read; the
// grid's rows stay as they were read.
void ChangesTest::anotherClientsChangesAreCountedByCall_data() {
    addEngineColumn();
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("counts");
    const QString addOne = QStringLiteral(
        "INSERT INTO Vse (\"Номер бригады\", \"Дата вызова\") VALUES (9, '2024-05-01 10:00:00')");
    const QString changeFirst =
        QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира' WHERE \"Номер бригады\" = 1");
    const QString changeFirstAgain =
        QStringLiteral("UPDATE Vse SET \"Пол\" = NULL WHERE \"Номер бригады\" = 1");
    const QString deleteFirst = QStringLiteral("DELETE FROM Vse WHERE \"Номер бригады\" = 1");
    const QString deleteAdded = QStringLiteral("DELETE FROM Vse WHERE \"Номер бригады\" = 9");
    for (const QString& engine : engines) {
        engineRow(engine, "one of each")
            << QStringList{addOne, addOne, changeFirst,
                           QStringLiteral("DELETE FROM Vse WHERE \"Номер бригады\" = 2")}
            << "2|1|1";
        engineRow(engine, "a call changed twice counts once")
            << QStringList{changeFirst, changeFirstAgain} << "0|1|0";
        engineRow(engine, "a call changed, then deleted, counts as deleted")
            << QStringList{changeFirst, deleteFirst} << "0|0|1";
        engineRow(engine, "a call added and deleted again counts for nothing")
            << QStringList{addOne, deleteAdded} << "0|0|0";
        engineRow(engine, "a call added and changed counts as added")
            << QStringList{addOne,
                           QStringLiteral("UPDATE Vse SET \"Адрес\" = 'x' WHERE \"Номер бригады\" = 9")}
            << "1|0|0";
        // The statement touches all three calls and leaves each value as it was, so a count of
        // touched rows would give 0|3|0 here.
        engineRow(engine, "an update that changes nothing counts for nothing")
            << QStringList{QStringLiteral("UPDATE Vse SET \"Номер бригады\" = \"Номер бригады\"")} << "0|0|0";
    }
}

void ChangesTest::anotherClientsChangesAreCountedByCall() {
    QFETCH(QString, engine);
    QFETCH(QStringList, statements);
    QFETCH(QString, counts);
    Watched station(
        engine, {QStringLiteral("Линейная"), QStringLiteral("Кардиологическая"), QStringLiteral("Детская")});
    const TestDatabase& db = station.db;
    ChangesElsewhere& changes = station.changes;
    for (const QString& statement : statements)
        db.exec(statement);
    // Some cases expect 0|0|0, which also holds before anything has arrived, so waiting for that
    // count would prove nothing. Once the action is counted, a plain compare is final.
    lastlyAnActionElsewhere(db, changes);
    QCOMPARE(counted(changes, calls), counts);
    QVERIFY(changes.known());
    // In the case "one of each" a fresh read would find 3 + 2 - 1 = 4 calls; 3 shows that counting
    // did not reread the list.
    QCOMPARE(station.window.query().recordCount(), 3);
    QVERIFY(errors_->texts().isEmpty());
}

// What the program writes, through any of its connections, is not news to it.
void ChangesTest::theProgramsOwnSavesDoNotCount() {
    QFETCH(QString, engine);
    Watched station(engine, {QStringLiteral("Линейная"), QStringLiteral("Детская")});
    const TestDatabase& db = station.db;
    DataWindow& window = station.window;
    ChangesElsewhere& changes = station.changes;
    // A second window with a connection of its own: its save must be known as the program's by the
    // changes watched through the station's connection.
    DataWindow references(QStringLiteral("SELECT * FROM Specializaciy"));
    changes.restart(QStringLiteral("Specializaciy"));
    window.query().insert();
    window.type(QStringLiteral("Номер бригады"), QStringLiteral("5"));
    window.type(QStringLiteral("Дата вызова"), QStringLiteral("05.03.2024 08:15"));
    window.query().post();
    window.query().moveTo(0);
    window.query().edit();
    window.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
    window.query().post();
    window.query().moveTo(1);
    window.query().remove();
    references.query().insert();
    references.type(QStringLiteral("Специализация"), QStringLiteral("Педиатрическая"));
    references.query().post();
    lastlyAnActionElsewhere(db, changes);
    QCOMPARE(counted(changes, calls), QStringLiteral("0|0|0"));
    QCOMPARE(counted(changes, QStringLiteral("Specializaciy")), QStringLiteral("0|0|0"));
    // A change elsewhere after the program's own still counts: one for each call there is.
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'ул. Другая'"));
    // Two calls at the start, one inserted and one removed leave 2, so the update of the whole
    // table counts 2 changed.
    QTRY_COMPARE(counted(changes, calls), QStringLiteral("0|2|0"));
    QVERIFY(errors_->texts().isEmpty());
}

// Each file numbers its journal's entries on its own: what the program wrote
// into one is no reason to pass over the same number in another.
void ChangesTest::anotherFilesSavesHideNothing() {
    TestDatabase first;
    DataWindow written;
    written.query().insert();
    written.type(QStringLiteral("Номер бригады"), QStringLiteral("5"));
    written.query().post();
    QCOMPARE(first.value(QStringLiteral("SELECT max(\"Номер\") FROM Zhurnal")), QStringLiteral("1"));
    Watched station(sqliteEngine, {QStringLiteral("Линейная")});
    station.db.exec(QStringLiteral("INSERT INTO Vse (\"Номер бригады\") VALUES (6)"));
    // Both journals now stand at entry 1. Were the program's own entries remembered by number
    // alone, entry 1 of this file would be taken for the save above and the count would stay
    // 0|0|0.
    QCOMPARE(station.db.value(QStringLiteral("SELECT max(\"Номер\") FROM Zhurnal")), QStringLiteral("1"));
    QTRY_COMPARE(counted(station.changes, calls), QStringLiteral("1|0|0"));
}

int lockWaits = 0;

// While another program holds the file, the count of its commits is asked
// again later rather than waited for; the window never shows a wait for it.
void ChangesTest::askingAFileLockedByAnotherProgramWaitsForNothing() {
    Watched station(sqliteEngine, {QStringLiteral("Линейная")});
    lockWaits = 0;
    Connection::setWaitingHook([] { ++lockWaits; });
    std::optional<qint64> commits;
    {
        // The lock lasts for this block only, so the question inside it meets a locked file and
        // the one further down a free one.
        WriteLock lock(station.db);
        commits = station.window.connection().engine().commitsElsewhere();
    }
    // The hook is taken off before the first check, because a failed check returns from the test
    // at once and would leave the counting hook set for the tests after it.
    Connection::setWaitingHook(nullptr);
    QCOMPARE(lockWaits, 0);
    // An empty answer means that the count is not known now, which is different from a count of 0.
    // The same question gets a number once the lock is gone.
    QVERIFY(!commits);
    QVERIFY(station.window.connection().engine().commitsElsewhere());
    station.db.exec(QStringLiteral("DELETE FROM Vse"));
    QTRY_COMPARE(counted(station.changes, calls), QStringLiteral("0|0|1"));
}

// A server holds back the notifications while the register's reading keeps
// its transaction open; what they name is read once the reading ends, the
// program's own saves left out as ever. (A file being read takes no commit.)
void ChangesTest::whatArrivesWhileTheListIsReadIsReadAfter() {
    TestDatabase db(postgresEngine);
    // Enough rows that reading in slices is still going on after open returns; the two reading()
    // checks below confirm it before and after the changes are made.
    db.exec(QStringLiteral("INSERT INTO Vse (\"Номер бригады\") SELECT generate_series(1, 6000)"));
    QObject window;
    // Not active, so loading does not open the query: the slices have to be chosen and the
    // counting started before the first row is read.
    const DataComponents reading = addDataComponents(&window, QStringLiteral("SELECT * FROM Vse"), false);
    reading.query->setReadsInSlices(true);
    loadComponents(&window);
    ChangesElsewhere changes(*reading.connection);
    // Counting starts before the read, so a commit that falls during the reading lies after the
    // starting point and cannot be lost between the two.
    changes.restart(calls);
    changes.restart(actions);
    reading.query->open();
    QVERIFY(reading.connection->reading());
    DataWindow saving;
    saving.query().insert();
    saving.type(QStringLiteral("Номер бригады"), QStringLiteral("7001"));
    saving.query().post();
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира' WHERE \"Номер бригады\" = 5"));
    db.exec(QStringLiteral("INSERT INTO Deistviy (\"Действие\") VALUES ('Госпитализация')"));
    QVERIFY(reading.connection->reading());
    reading.query->finishReading();
    // The action was committed last, so once it is counted the save and the update have been read
    // as well. Of those two only the update shows, as 0|1|0, and the list keeps its 6000 rows
    // without call 7001.
    QTRY_COMPARE(changes.changes(actions).added, 1);
    QCOMPARE(counted(changes, calls), QStringLiteral("0|1|0"));
    QCOMPARE(reading.query->recordCount(), 6000);
}

void ChangesTest::aChangedCallTellsWhatItHoldsNow() {
    QFETCH(QString, engine);
    Watched station(engine,
                    {QStringLiteral("Линейная"), QStringLiteral("Детская"), QStringLiteral("Детская")});
    const TestDatabase& db = station.db;
    ChangesElsewhere& changes = station.changes;
    // The test relies on keys that follow on from one another, the calls having been added to a
    // fresh table: first is changed, first + 1 is deleted and first + 2 is left alone.
    const qint64 first = db.value(QStringLiteral("SELECT min(\"Код\") FROM Vse")).toLongLong();
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира' WHERE \"Код\" = %1").arg(first));
    db.exec(QStringLiteral("UPDATE Vse SET \"Пол\" = NULL WHERE \"Код\" = %1").arg(first));
    db.exec(QStringLiteral("DELETE FROM Vse WHERE \"Код\" = %1").arg(first + 1));
    QTRY_COMPARE(counted(changes, calls), QStringLiteral("0|1|1"));
    const std::optional<RowChange> changed = changes.rowChange(calls, first);
    QVERIFY(changed);
    QVERIFY(!changed->deleted);
    QCOMPARE(changed->values.value(u"Адрес").toString(), QStringLiteral("пр. Мира"));
    // Asked before the value, since a column missing from the values could read as null too.
    // Together with the size of 2 this shows that both updates were merged and that unchanged
    // columns are left out.
    QVERIFY(changed->values.contains(u"Пол"));
    QVERIFY(changed->values.value(u"Пол").isNull());
    QCOMPARE(changed->values.size(), 2);
    QVERIFY(changes.rowChange(calls, first + 1)->deleted);
    QVERIFY(!changes.rowChange(calls, first + 2));
}

// A new read of the list shows what was counted; what comes after counts.
void ChangesTest::aNewReadCountsAnew() {
    QFETCH(QString, engine);
    Watched station(engine, {QStringLiteral("Линейная")});
    const TestDatabase& db = station.db;
    ChangesElsewhere& changes = station.changes;
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира'"));
    QTRY_COMPARE(counted(changes, calls), QStringLiteral("0|1|0"));
    changes.restart(calls);
    QCOMPARE(counted(changes, calls), QStringLiteral("0|0|0"));
    QVERIFY(!changes.rowChange(calls, 1));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    QTRY_COMPARE(counted(changes, calls), QStringLiteral("0|0|1"));
}

// The link the server ended is made again by itself and listens again.
void ChangesTest::noticesComeAgainAfterTheServerWasGone() {
    Watched station(postgresEngine, {QStringLiteral("Линейная")});
    const TestDatabase& db = station.db;
    ChangesElsewhere& changes = station.changes;
    db.setServerReachable(false);
    db.setServerReachable(true);
    // Nothing waits here for the link to be back, so the update may be committed while no one
    // listens. It has to be counted all the same; the delete after it shows that listening goes
    // on.
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира'"));
    QTRY_COMPARE(counted(changes, calls), QStringLiteral("0|1|0"));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    QTRY_COMPARE(counted(changes, calls), QStringLiteral("0|0|1"));
    QVERIFY(errors_->texts().isEmpty());
}

void ChangesTest::aJournalThatCannotTellSaysSo_data() {
    addEngineColumn();
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<bool>("beforeOpening");
    // A file's journal the program opened whole.
    engineRow(sqliteEngine, "a trigger dropped")
        << QStringList{QStringLiteral("DROP TRIGGER \"Zhurnal: Vse update\"")} << false;
    QStringList dropped{QStringLiteral("DROP TABLE Zhurnal")};
    // SQLite drops a trigger together with the table it is on. These are not on the journal's
    // table, so they outlive it and are dropped by name; otherwise the later update of a call
    // could still run one that needs the missing table.
    for (const char* trigger : {"insert", "update", "delete"})
        dropped << QStringLiteral("DROP TRIGGER \"Zhurnal: Vse %1\"").arg(QLatin1String(trigger));
    engineRow(sqliteEngine, "the journal dropped") << dropped << false;
    // The program may not put back a server's journal, only its owner may.
    engineRow(postgresEngine, "a trigger that does not notify")
        << QStringList{QStringLiteral(
               "CREATE OR REPLACE FUNCTION zhurnal_write() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
               "SET search_path = pg_catalog, public, pg_temp AS $$ BEGIN RETURN NULL; END $$")}
        << true;
}

void ChangesTest::aJournalThatCannotTellSaysSo() {
    QFETCH(QString, engine);
    QFETCH(QStringList, damage);
    QFETCH(bool, beforeOpening);
    TestDatabase db(engine);
    db.addCalls({QStringLiteral("Линейная")});
    std::unique_ptr<DataWindow> window;
    if (!beforeOpening)
        window = std::make_unique<DataWindow>();
    for (const QString& statement : damage)
        db.exec(statement);
    if (!window)
        window = std::make_unique<DataWindow>();
    ChangesElsewhere changes(window->connection());
    changes.restart(calls);
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира'"));
    // Waits only for the answer to turn false; whether the restart or the update brings it out is
    // left open.
    QTRY_VERIFY(!changes.known());
}

void ChangesTest::theLineCountsInWords_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QString>("words");
    const QString search = QStringLiteral(" — нажмите «Поиск», чтобы увидеть их");
    // The three numbers are added, changed and deleted. A zero is left out and the noun stands
    // after the first number named only: 3, 1, 0 gives «добавлено 3 вызова, изменено 1».
    QTest::newRow("as the first count goes, the noun goes")
        << "Vse" << QList<int>{3, 1, 0} << QStringLiteral("добавлено 3 вызова, изменено 1") + search;
    QTest::newRow("one") << "Vse" << QList<int>{0, 1, 0} << QStringLiteral("изменено 1 вызов") + search;
    // Russian nouns go by the last digits: 1 and 21 take «вызов», 3 and 22 take «вызова», 5 takes
    // «вызовов». The numbers 11 to 14 take «вызовов» whatever their last digit, so 11 does not go
    // like 1.
    QTest::newRow("twenty-one") << "Vse" << QList<int>{0, 0, 21}
                                << QStringLiteral("удалено 21 вызов") + search;
    QTest::newRow("eleven to fourteen")
        << "Vse" << QList<int>{11, 0, 12} << QStringLiteral("добавлено 11 вызовов, удалено 12") + search;
    QTest::newRow("twenty-two") << "Vse" << QList<int>{22, 0, 0}
                                << QStringLiteral("добавлено 22 вызова") + search;
    QTest::newRow("five") << "Vse" << QList<int>{0, 5, 0} << QStringLiteral("изменено 5 вызовов") + search;
    QTest::newRow("a reference list's entries")
        << "Deistviy" << QList<int>{1, 2, 5}
        << QStringLiteral(
               "добавлено 1 запись, изменено 2, удалено 5 — список покажет их после перезапуска программы");
    QTest::newRow("a few entries") << "Specializaciy" << QList<int>{0, 0, 3}
                                   << QStringLiteral(
                                          "удалено 3 записи — список покажет их после перезапуска программы");
}

void ChangesTest::theLineCountsInWords() {
    QFETCH(QString, table);
    QFETCH(QList<int>, counts);
    QFETCH(QString, words);
    ListChanges changes{counts[0], counts[1], counts[2], QDateTime(QDate(2024, 3, 5), QTime(14, 32, 10))};
    QCOMPARE(changesLine(table, changes, true), QStringLiteral("С 14:32 на других рабочих местах: ") + words);
    QCOMPARE(changesLine(table, ListChanges{}, true), QString());
    QCOMPARE(
        changesLine(table, changes, false),
        QStringLiteral("Журнал изменений недоступен или повреждён: программа не может знать, что изменили на "
                       "других рабочих местах"));
}

// The grid stays the snapshot it was read as; "Поиск" shows the changes and
// ends the line.
void ChangesTest::theRegisterTellsUntilTheNextSearch() {
    QFETCH(QString, engine);
    WindowSet windows(threeCalls, engine);
    const TestDatabase& db = windows.database;
    QCOMPARE(Form2->ChangesLine->text(), QString());
    // The new calls get a brigade number and no specialization, so the search below for a
    // specialization does not find them.
    for (int added = 0; added < 3; ++added)
        db.exec(QStringLiteral("INSERT INTO Vse (\"Номер бригады\") VALUES (%1)").arg(10 + added));
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира' WHERE \"Код\" = %1").arg(registerKey(0)));
    QTRY_COMPARE(lineAfterItsTime(),
                 QStringLiteral("добавлено 3 вызова, изменено 1 — нажмите «Поиск», чтобы увидеть их"));
    QVERIFY(Form2->ChangesLine->isVisible());
    // What a screen reader reads of the line.
    QCOMPARE(QAccessible::queryAccessibleInterface(Form2->ChangesLine)->text(QAccessible::Name),
             Form2->ChangesLine->text());
    const int address = Form2->ADOQuery1->fieldByName(QStringLiteral("Адрес")).index;
    QCOMPARE(Form2->ADOQuery1->recordCount(), 3);
    QVERIFY(Form2->ADOQuery1->displayText(0, address) != QStringLiteral("пр. Мира"));
    // The search is for the first call's specialization, which only it has.
    click(Form2, "Button1");
    QCOMPARE(Form2->ADOQuery1->recordCount(), 1);
    QCOMPARE(Form2->ADOQuery1->displayText(0, address), QStringLiteral("пр. Мира"));
    // The line is empty although the three added calls are not among the rows found: a search
    // starts the count anew, whatever it finds.
    QCOMPARE(Form2->ChangesLine->text(), QString());
    // Call 10 is not in the one-row result either. It is counted nevertheless, as the counts cover
    // the whole table and not just the rows shown.
    db.exec(QStringLiteral("DELETE FROM Vse WHERE \"Номер бригады\" = 10"));
    QTRY_COMPARE(lineAfterItsTime(), QStringLiteral("удалено 1 вызов — нажмите «Поиск», чтобы увидеть их"));
    QVERIFY(windows.errors.texts().isEmpty());
}

// The editor says what became of its call as soon as it is known, the
// values typed staying as they were typed.
void ChangesTest::theEditorWarnsOfTheShownCall() {
    QFETCH(QString, engine);
    WindowSet windows(threeCalls, engine);
    const TestDatabase& db = windows.database;
    const qint64 shown = registerKey(0);
    const QString gridAddress =
        Form2->ADOQuery1->displayText(0, Form2->ADOQuery1->fieldByName(QStringLiteral("Адрес")).index);
    // A change to another call is no warning.
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'другой' WHERE \"Код\" = %1").arg(registerKey(1)));
    // Waits until the change to the other call is known; only then does an empty warning in the
    // editor prove that it was passed over.
    QTRY_VERIFY(!Form2->ChangesLine->text().isEmpty());
    // A failed check inside the steps returns from the lambda only, so this flag, set on their
    // last line, tells the test whether they ran to the end.
    bool steps = false;
    whileShownModally(
        Form4,
        [&] {
            QCOMPARE(Form4->ChangedElsewhere->text(), QString());
            DataEdit* brigade = Form4->findChild<DataEdit*>(QStringLiteral("DBEdit1"));
            QTest::mouseClick(brigade, Qt::LeftButton);
            brigade->selectAll();
            typeText(brigade, QStringLiteral("77"));
            // The update comes while 77 is typed and not yet saved. Both columns must differ from
            // the shown call for the warning to name both; the NULL is worded as «пусто».
            db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира', \"Пол\" = NULL WHERE \"Код\" = %1")
                        .arg(shown));
            QTRY_COMPARE(
                Form4->ChangedElsewhere->text(),
                QStringLiteral("Запись изменена на другом рабочем месте: Адрес: здесь «%1», там «пр. "
                               "Мира»; Пол: здесь «М», там пусто")
                    .arg(gridAddress));
            QCOMPARE(brigade->text(), QStringLiteral("77"));
            QCOMPARE(Form4->findChild<DataEdit*>(QStringLiteral("DBEdit5"))->text(), gridAddress);
            db.exec(QStringLiteral("DELETE FROM Vse WHERE \"Код\" = %1").arg(shown));
            QTRY_COMPARE(Form4->ChangedElsewhere->text(),
                         QStringLiteral("Запись удалена на другом рабочем месте"));
            QCOMPARE(brigade->text(), QStringLiteral("77"));
            steps = true;
        },
        Form2, "Izmen");
    QVERIFY(steps);
    Form2->ADOQuery1->cancel();
    // Another call shown has nothing to warn of.
    clickRegisterRow(2);
    QCOMPARE(Form4->ChangedElsewhere->text(), QString());
    // This call was changed before the editor was first shown, and choosing it now is enough to
    // bring up its warning.
    clickRegisterRow(1);
    QVERIFY(Form4->ChangedElsewhere->text().startsWith(
        QStringLiteral("Запись изменена на другом рабочем месте: Адрес")));
}

// Each list's window counts its own list's entries, and none the window saved itself.
void ChangesTest::theReferenceListsTellOfTheirEntries() {
    QFETCH(QString, engine);
    WindowSet windows({}, engine);
    const TestDatabase& db = windows.database;
    Form5->ADOQuery1->insert();
    Form5->ADOQuery1->setText(Form5->ADOQuery1->fieldByName(QStringLiteral("Специализация")).index,
                              QStringLiteral("Педиатрическая"));
    Form5->ADOQuery1->post();
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Психиатрическая')"));
    db.exec(QStringLiteral("INSERT INTO Deistviy (\"Действие\") VALUES ('Отказ')"));
    db.exec(QStringLiteral("INSERT INTO Deistviy (\"Действие\") VALUES ('Госпитализация')"));
    const QString shown = QStringLiteral(" — список покажет их после перезапуска программы");
    // Form6 counts the two actions and Form5 the one specialization added elsewhere; with the
    // window's own save counted, Form5 would say 2. The register's line stays empty, as no call
    // changed.
    QTRY_COMPARE(lineAfterItsTime(Form6->ChangesLine), QStringLiteral("добавлено 2 записи") + shown);
    QTRY_COMPARE(lineAfterItsTime(Form5->ChangesLine), QStringLiteral("добавлено 1 запись") + shown);
    QCOMPARE(Form2->ChangesLine->text(), QString());
    QVERIFY(windows.errors.texts().isEmpty());
}

QTEST_MAIN(ChangesTest)
#include "tst_changes.moc"
