/*
 * Checks the journal of changes: what triggers write to Zhurnal for a change of a call, and what
 * the program reads from it, restores from it and repairs in it. A test makes a TestDatabase first
 * and then a Register, which takes no database argument and whose opening creates, upgrades or
 * repairs the journal. Calls are written through the register's query, as the program does, or by
 * plain SQL, as another client would. The results are compared as text rows of Zhurnal or as the
 * entries Journal returns. Messages to the user go to a recorder that is renewed before each test,
 * so that both their wording and their number can be checked.
 */
#include "CallColumnsSeen.h"
#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "PermissionsHold.h"
#include "TestDatabase.h"

#include "calls/CallTables.h"
#include "calls/Journal.h"
#include "calls/JournalSchema.h"
#include "calls/OpeningNotice.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "register/CallSearch.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <optional>
#include <sqlite3.h>

namespace {

// The register's data components over a test database, whose first open
// gives the file its journal.
struct Register {
    Register()
        : parts(addDataComponents(&owner, QStringLiteral("SELECT * FROM Vse"))) {
        loadComponents(&owner);
    }
    Query& query() const { return *parts.query; }
    Connection& connection() const { return *parts.connection; }
    int column(const QString& name) const { return query().fieldByName(name).index; }
    // Takes the text as a user types it, so a date is given as 05.03.2024 08:15 though the table
    // keeps 2024-03-05 08:15:00. The method is called through this because the parameter has the
    // same name.
    void type(const QString& column, const QString& text) const {
        query().setText(this->column(column), text);
    }

    // Declared before parts, because members are built in the order of declaration and the
    // initializer of parts already passes this object's address.
    QObject owner;
    DataComponents parts;
};

// JSON as one text whatever engine wrote it: keys in order, no spaces.
QString compact(const QString& json) {
    // An insert has nothing before it and a delete nothing after it; the empty text stays empty,
    // so such an entry keeps its place between the separators.
    if (json.isEmpty())
        return json;
    return QString::fromUtf8(QJsonDocument::fromJson(json.toUtf8()).toJson(QJsonDocument::Compact));
}

// The journal's entries, oldest first: table|key|operation|before|after|user|client.
QString journal(const TestDatabase& db) {
    QStringList entries;
    // The JSON columns are cast to text because the engines may keep them as different types, and
    // NULL becomes an empty text, so an entry has seven cells on either engine.
    const QStringList rows = db.rows(
        QStringLiteral("SELECT \"Таблица\", \"Код\", \"Операция\", coalesce(CAST(\"Было\" AS text), ''), "
                       "coalesce(CAST(\"Стало\" AS text), ''), coalesce(\"Пользователь\", ''), "
                       "coalesce(\"Адрес клиента\", '') FROM Zhurnal ORDER BY \"Номер\""));
    for (const QString& row : rows) {
        // Cells are told apart by the separator alone, so the tests keep | out of the values they
        // write. Cells 3 and 4 are the values before and after.
        QStringList cells = row.split(u'|');
        cells[3] = compact(cells[3]);
        cells[4] = compact(cells[4]);
        entries << cells.join(u'|');
    }
    return entries.join(u'\n');
}

// Who a connection of the test writes as, and from where: what the server
// journals for it; nothing in a file.
QString writer(const TestDatabase& db) {
    if (!db.onServer())
        return QStringLiteral("|");
    // session_user stays the login that connected even inside a function that runs with its
    // owner's rights. The address is NULL for a connection through a local socket, hence the
    // coalesce.
    return db.value(QStringLiteral("SELECT session_user || '|' || coalesce(host(inet_client_addr()), '')"));
}

// A login of its own for another client on the server, allowed to write the
// calls and nothing else: the journal is written for it all the same.
void writeAsAnotherLogin(const TestDatabase& db, const QString& sql) {
    // PostgreSQL has no CREATE ROLE IF NOT EXISTS, and a role belongs to the whole server rather
    // than to one database, so one left from an earlier test is accepted.
    db.exec(QStringLiteral("DO $$ BEGIN CREATE ROLE another_dispatcher; "
                           "EXCEPTION WHEN duplicate_object THEN NULL; END $$"));
    db.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON Vse TO another_dispatcher"));
    // Changes session_user as well as the current user, which SET ROLE would not do, so the entry
    // carries the other login's name.
    db.exec(QStringLiteral("SET SESSION AUTHORIZATION another_dispatcher"));
    db.exec(sql);
    // The same connection goes on to read the journal, on which the other login was granted
    // nothing here.
    db.exec(QStringLiteral("RESET SESSION AUTHORIZATION"));
}

// A whole call as the journal keeps it: every column, null where the call
// has no value, a number where the column holds numbers.
QString wholeCall(const QJsonObject& given) {
    QJsonObject call;
    // Starts from the columns and not from the given values, so a column left out becomes an
    // explicit null, as in the journal's own JSON.
    for (const SeenColumn& column : seenCallColumns())
        call.insert(column.name, given.contains(column.name) ? given[column.name] : QJsonValue());
    // A misspelt name would otherwise drop out unnoticed and leave a null in the expectation;
    // stopping here names the mistake.
    for (const QString& name : given.keys())
        if (!call.contains(name))
            qFatal("a value given for \"%s\", which is no column of a call", qUtf8Printable(name));
    return QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact));
}

// The call that everyWriterIsJournaled adds, with the date in its stored form: the program types
// it as 05.03.2024 08:15 and the other client writes it in this form.
const QString oneCall = wholeCall({{QStringLiteral("Номер бригады"), 7},
                                   {QStringLiteral("Специализация бригады"), QStringLiteral("Линейная")},
                                   {QStringLiteral("Дата вызова"), QStringLiteral("2024-03-05 08:15:00")},
                                   {QStringLiteral("Адрес"), QStringLiteral("ул. Ленина")}});

JournalFilter ofCall(qint64 key) {
    JournalFilter filter;
    filter.callKey = key;
    return filter;
}

// Both days are included. An invalid QDate, written {} by the callers, leaves that side open.
JournalFilter between(QDate from, QDate to) {
    JournalFilter filter;
    filter.from = from;
    filter.to = to;
    return filter;
}

// What the releases before numbered layouts made, each as it made it.
QString fixture(const char* name) {
    // The source directory is a string literal set by the build, so the tests find the files
    // whatever directory they are run from.
    return QStringLiteral(AMBULOG_SOURCE_DIR "/tests/fixtures/") + QString::fromUtf8(name);
}

// SQLite keeps this number in the file's header, and it is 0 until something sets it; that is how
// a file without a numbered layout is recognised.
const QString layoutNumber = QStringLiteral("PRAGMA user_version");

// The columns of a call that the file's table lacks.
QStringList columnsLacking(const TestDatabase& db) {
    const QStringList has = db.rows(QStringLiteral("SELECT name FROM pragma_table_info('Vse')"));
    QStringList lacking;
    for (const QString& name : seenCallColumnNames())
        if (!has.contains(name))
            lacking << name;
    return lacking;
}

} // namespace

// Tests whose _data slot calls onEveryEngine() run once per engine with the engine as their only
// datum; the others add columns of their own, or concern a file alone. init() runs before each row
// of the data and not just before each test.
class JournalTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void everyWriterIsJournaled_data();
    void everyWriterIsJournaled();
    void aFailedSaveLeavesNoEntry_data() { onEveryEngine(); }
    void aFailedSaveLeavesNoEntry();
    void theJournalRefusesToBeChanged_data();
    void theJournalRefusesToBeChanged();
    void restoreBringsBackADeletedCall_data();
    void restoreBringsBackADeletedCall();
    void restoreIsRefused_data();
    void restoreIsRefused();
    void aRestoreIsListedAsOneInTheColumnsOrder_data() { onEveryEngine(); }
    void aRestoreIsListedAsOneInTheColumnsOrder();
    void aValueThatLeftItsListIsNamedAndPutBack_data() { onEveryEngine(); }
    void aValueThatLeftItsListIsNamedAndPutBack();
    void restorePutsBackAnEarlierVersion_data() { onEveryEngine(); }
    void restorePutsBackAnEarlierVersion();
    void aLaterChangeIsNeverLostUnseen_data() { onEveryEngine(); }
    void aLaterChangeIsNeverLostUnseen();
    void anOldDatabaseGetsItsJournal_data() { onEveryEngine(); }
    void anOldDatabaseGetsItsJournal();
    void aFileThatCannotTakeTheJournalStillWorks();
    void anOlderLayoutIsUpgradedAtOpenAndThenUsed_data();
    void anOlderLayoutIsUpgradedAtOpenAndThenUsed();
    void anOlderFileThatMayOnlyBeReadIsShownAsItIs_data();
    void anOlderFileThatMayOnlyBeReadIsShownAsItIs();
    void anUpgradeThatCannotLockTheFileLeavesItAsItWas();
    void aDamagedJournalIsPutBackAtOpen_data();
    void aDamagedJournalIsPutBackAtOpen();
    void aJournalDamagedMeanwhileIsRepairedBeforeTheNextSave_data();
    void aJournalDamagedMeanwhileIsRepairedBeforeTheNextSave();
    void aDamagedJournalThatCannotBeRepairedIsToldOnce_data();
    void aDamagedJournalThatCannotBeRepairedIsToldOnce();
    void entriesAreFilteredByCallAndPeriod_data() { onEveryEngine(); }
    void entriesAreFilteredByCallAndPeriod();

private:
    // Held by pointer so that init() can destroy the old recorder before it makes the new one.
    std::unique_ptr<ErrorRecorder> errors_;
};

void JournalTest::init() {
    // The previous recorder goes first: going, it stops the box recording.
    errors_.reset();
    errors_ = std::make_unique<ErrorRecorder>();
    // Some messages are told once and then remembered beyond the register that told them. Without
    // forgetting them here, a test that expects such a message would fail if an earlier one had
    // already caused it.
    forgetWhatWasToldForTests();
}

// The program and another client write through the same triggers; what
// each wrote shows the same way, and on a server with who wrote it.
void JournalTest::everyWriterIsJournaled_data() {
    // The entries stop before the user and the client, which the test adds once it knows the
    // connection. On an insert the cell before is empty; on a delete, the one after.
    addEngineColumn();
    QTest::addColumn<bool>("byProgram");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("entry");
    const QString inserted = QStringLiteral("Vse|1|INSERT||") + oneCall;
    // Only the address and the sex change, so the other columns must not appear. Пол was empty,
    // which is recorded as null and not left out.
    const QString updated = QStringLiteral("Vse|1|UPDATE|") +
                            compact(QStringLiteral("{\"Адрес\":\"ул. Ленина\",\"Пол\":null}")) + u'|' +
                            compact(QStringLiteral("{\"Адрес\":\"пр. Мира\",\"Пол\":\"Ж\"}"));
    const QString deleted = QStringLiteral("Vse|1|DELETE|") + oneCall + u'|';
    for (const QString& engine : engines) {
        engineRow(engine, "a call the program adds") << true << "insert" << inserted;
        engineRow(engine, "a call another client adds") << false << "insert" << inserted;
        engineRow(engine, "only the changed columns of a call the program changes")
            << true << "update" << updated;
        engineRow(engine, "only the changed columns of a call another client changes")
            << false << "update" << updated;
        engineRow(engine, "every column of a call the program deletes") << true << "delete" << deleted;
        engineRow(engine, "every column of a call another client deletes") << false << "delete" << deleted;
    }
}

void JournalTest::everyWriterIsJournaled() {
    QFETCH(QString, engine);
    QFETCH(bool, byProgram);
    QFETCH(QString, operation);
    QFETCH(QString, entry);
    TestDatabase db(engine);
    Register calls;
    // On a server, another client writes under a login of its own.
    const auto elsewhere = [&](const QString& sql) {
        db.onServer() ? writeAsAnotherLogin(db, sql) : db.exec(sql);
    };
    if (byProgram) {
        // Both branches add the same call, so that one expected entry serves them both.
        calls.query().insert();
        calls.type(QStringLiteral("Номер бригады"), QStringLiteral("7"));
        calls.type(QStringLiteral("Специализация бригады"), QStringLiteral("Линейная"));
        calls.type(QStringLiteral("Дата вызова"), QStringLiteral("05.03.2024 08:15"));
        calls.type(QStringLiteral("Адрес"), QStringLiteral("ул. Ленина"));
        calls.query().post();
    } else {
        elsewhere(QStringLiteral(
            "INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Дата вызова\", \"Адрес\") "
            "VALUES (7, 'Линейная', '2024-03-05 08:15:00', 'ул. Ленина')"));
    }
    if (operation == u"update") {
        if (byProgram) {
            calls.query().edit();
            calls.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
            calls.type(QStringLiteral("Пол"), QStringLiteral("Ж"));
            calls.query().post();
        } else {
            // Needs no WHERE: the table holds the one call added above.
            elsewhere(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира', \"Пол\" = 'Ж'"));
        }
    } else if (operation == u"delete") {
        byProgram ? calls.query().remove() : elsewhere(QStringLiteral("DELETE FROM Vse"));
    }
    // The update and the delete come after an insert that is journaled too, so two entries are
    // expected there and the last is the one compared.
    const QStringList entries = journal(db).split(u'\n');
    QCOMPARE(entries.size(), operation == u"insert" ? 1 : 2);
    // The other login comes from the same address as the test, so the address is taken from
    // writer() and only the name is replaced: section(u'|', 1) is what follows the first
    // separator.
    const QString who = byProgram || !db.onServer()
                            ? writer(db)
                            : QStringLiteral("another_dispatcher|") + writer(db).section(u'|', 1);
    QCOMPARE(entries.last(), entry + u'|' + who);
    QVERIFY(errors_->texts().isEmpty());
}

// The program opens the call for editing, another client changes a different column of it, and the
// program's save is then refused. The journal must show nothing of the refused save.
void JournalTest::aFailedSaveLeavesNoEntry() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    Register calls;
    calls.query().insert();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("ул. Ленина"));
    calls.query().post();
    calls.query().edit();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
    db.exec(QStringLiteral("UPDATE Vse SET \"ФИО пациента\" = 'Иванов И. И.'"));
    // Taken after the other client's change, which is journaled rightly; just the failed save must
    // add nothing to it.
    const QString before = journal(db);
    QVERIFY(!attempt([&] { calls.query().post(); }).isEmpty());
    QCOMPARE(journal(db), before);
}

// The refusals come from the database itself, so they hold for a client that uses plain SQL. The
// wording differs between changing and deleting an entry.
void JournalTest::theJournalRefusesToBeChanged_data() {
    addEngineColumn();
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    const QString changed = QStringLiteral("Журнал изменений только пополняется: его записи нельзя изменить");
    const QString deleted = QStringLiteral("Журнал изменений только пополняется: его записи нельзя удалить");
    for (const QString& engine : engines) {
        engineRow(engine, "an entry changed") << "UPDATE Zhurnal SET \"Код\" = 2" << changed;
        engineRow(engine, "the entries deleted") << "DELETE FROM Zhurnal" << deleted;
    }
    // On the server alone, as SQLite has no TRUNCATE. It runs no row triggers for DELETE, so a
    // refusal of deletes would not cover it by itself.
    engineRow(postgresEngine, "the journal truncated") << "TRUNCATE Zhurnal" << deleted;
}

void JournalTest::theJournalRefusesToBeChanged() {
    QFETCH(QString, engine);
    QFETCH(QString, sql);
    QFETCH(QString, message);
    TestDatabase db(engine);
    Register calls;
    // Gives the journal an entry to protect: on an empty table, an UPDATE or DELETE would touch no
    // row, and a trigger for each row would not run.
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Ленина')"));
    const QString entries = journal(db);
    QCOMPARE(db.refusal(sql), message);
    QCOMPARE(journal(db), entries);
    QVERIFY(!entries.isEmpty());
}

// A deleted call comes back whole, with its own number.
void JournalTest::restoreBringsBackADeletedCall_data() {
    addEngineColumn();
    QTest::addColumn<QString>("blob");
    QTest::addColumn<QString>("shape");
    // SQLite lets a column hold any storage class, so the second address is the bytes 00 ff, and
    // typeof is selected beside the row: a restore that turned them into text would be seen. On
    // the server the column has its own type, and a plain text does.
    engineRow(sqliteEngine, "every value in the storage class it had") << "x'00ff'"
                                                                       << ", typeof(\"Адрес\")";
    engineRow(postgresEngine, "every value of its own type") << "'ул. Мира'"
                                                             << "";
}

void JournalTest::restoreBringsBackADeletedCall() {
    QFETCH(QString, engine);
    QFETCH(QString, blob);
    QFETCH(QString, shape);
    TestDatabase db(engine);
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    // One call with most of its columns filled and one with most of them NULL, so that values and
    // gaps are both brought back.
    db.exec(QStringLiteral("INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Адрес\", "
                           "\"Дата вызова\", \"Дата рождения\") VALUES (7, 'Линейная', 'ул. Ленина', "
                           "'2024-03-05 08:15:00', '1950-01-31'), (8, NULL, %1, NULL, NULL)")
                .arg(blob));
    const QString stored = QStringLiteral("SELECT *%1 FROM Vse ORDER BY 1").arg(shape);
    const QStringList rows = db.rows(stored);
    db.exec(QStringLiteral("DELETE FROM Vse"));
    Journal journal(calls.connection());
    // The list is read once, before the loop starts, so the entries the restores themselves add
    // are not visited.
    for (const JournalEntry& entry : journal.entries({})) {
        if (entry.operation == u"DELETE")
            journal.restore(entry);
    }
    QCOMPARE(db.rows(stored), rows);
    // The two calls as first written, and the two restores.
    QCOMPARE(db.value(QStringLiteral(
                 "SELECT count(*) FROM Zhurnal WHERE \"Таблица\" = 'Vse' AND \"Операция\" = 'INSERT'")),
             QStringLiteral("4"));
}

// The server numbers the calls itself and takes a given number only with OVERRIDING SYSTEM VALUE;
// SQLite takes it as it is.
void JournalTest::restoreIsRefused_data() {
    addEngineColumn();
    QTest::addColumn<QString>("afterDelete");
    QTest::addColumn<QString>("message");
    for (const QString& engine : engines) {
        engineRow(engine, "the call's number is taken again")
            << QStringLiteral("INSERT INTO Vse (\"Код\", \"Адрес\") %1 VALUES (1, 'другой вызов')")
                   .arg(engine == postgresEngine ? u"OVERRIDING SYSTEM VALUE" : u"")
            << "Вызов № 1 уже есть; восстанавливать нечего";
    }
}

void JournalTest::restoreIsRefused() {
    QFETCH(QString, engine);
    QFETCH(QString, afterDelete);
    QFETCH(QString, message);
    TestDatabase db(engine);
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    db.exec(QStringLiteral("INSERT INTO Vse (\"Специализация бригады\") VALUES ('Линейная')"));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    // Another call now has number 1, so bringing the deleted one back would need the same number
    // twice.
    db.exec(afterDelete);
    const QStringList rows = db.rows(QStringLiteral("SELECT * FROM Vse"));
    const QString entries = journal(db);
    // From here on the name means the object, so the helper that reads the rows is called as
    // ::journal.
    Journal journal(calls.connection());
    const std::vector<JournalEntry> entriesOfTheCall = journal.entries(ofCall(1));
    // The newest entry of call 1 is the insert that took its number, so the delete is looked for
    // by its operation and not taken from the front.
    const auto deleted = std::find_if(entriesOfTheCall.begin(), entriesOfTheCall.end(),
                                      [](const JournalEntry& entry) { return entry.operation == u"DELETE"; });
    QVERIFY(deleted != entriesOfTheCall.end());
    QCOMPARE(attempt([&] { journal.restore(*deleted); }), message);
    // A refusal must leave no trace: neither the call that holds the number nor the journal has
    // changed.
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Vse")), rows);
    QCOMPARE(::journal(db), entries);
}

// A number is never given to another call, so an insert of a number the
// journal saw deleted is a restore, whoever wrote it; a call's values read
// in the order of its columns, as the register shows them.
void JournalTest::aRestoreIsListedAsOneInTheColumnsOrder() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    Register calls;
    // The first call fills the columns the description names, the second has just a brigade and an
    // address, which shows that empty values are left out of it.
    db.exec(
        QStringLiteral("INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Дата вызова\", "
                       "\"Адрес\", \"ФИО пациента\", \"Дата рождения\", \"Пол\", \"Действие\") VALUES (7, "
                       "'Линейная', '2024-03-05 08:15:00', 'ул. Ленина', 'Петров П. П.', '1950-01-31', 'М', "
                       "'Госпитализирован'), (8, NULL, NULL, 'пр. Мира', NULL, NULL, NULL, NULL)"));
    db.exec(QStringLiteral("DELETE FROM Vse WHERE \"Код\" = 1"));
    Journal journal(calls.connection());
    // Entries come newest first, so the front one for call 1 is its deletion.
    journal.restore(journal.entries(ofCall(1)).front());
    QStringList listed;
    for (const JournalEntry& entry : journal.entries({}))
        listed << QStringLiteral("%1 %2: %3").arg(entry.operationName()).arg(entry.key).arg(entry.describe());
    // Built by the helper from names and displayed values, so the dates stand here as 05.03.2024
    // 08:15:00 and not as they were written in the SQL above.
    const QString call =
        seenCallDescribed({{QStringLiteral("Номер бригады"), QStringLiteral("7")},
                           {QStringLiteral("Специализация бригады"), QStringLiteral("Линейная")},
                           {QStringLiteral("Дата вызова"), QStringLiteral("05.03.2024 08:15:00")},
                           {QStringLiteral("Адрес"), QStringLiteral("ул. Ленина")},
                           {QStringLiteral("ФИО пациента"), QStringLiteral("Петров П. П.")},
                           {QStringLiteral("Дата рождения"), QStringLiteral("31.01.1950")},
                           {QStringLiteral("Пол"), QStringLiteral("М")},
                           {QStringLiteral("Действие"), QStringLiteral("Госпитализирован")}});
    const QString second = seenCallDescribed({{QStringLiteral("Номер бригады"), QStringLiteral("8")},
                                              {QStringLiteral("Адрес"), QStringLiteral("пр. Мира")}});
    // Newest first. The restore is stored as an INSERT like the first entry at the bottom; the
    // deletion between them makes it read as Восстановление. Call 2 was written after call 1 by
    // the same statement, so it stands above it.
    QCOMPARE(listed, (QStringList{
                         QStringLiteral("Восстановление 1: ") + call,
                         QStringLiteral("Удаление 1: ") + call,
                         QStringLiteral("Добавление 2: ") + second,
                         QStringLiteral("Добавление 1: ") + call,
                     }));
}

// The calls never require their values to be in the reference lists, so a
// value renamed or removed since stays the call's; the question says so.
void JournalTest::aValueThatLeftItsListIsNamedAndPutBack() {
    // The specialization is renamed and the action removed after the call was deleted, so neither
    // of its values is in its list any more. The question must name both, and the restore must
    // still put them back unchanged.
    QFETCH(QString, engine);
    TestDatabase db(engine);
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    db.exec(QStringLiteral("INSERT INTO Deistviy (\"Действие\") VALUES ('Госпитализирован')"));
    db.exec(QStringLiteral("INSERT INTO Vse (\"Специализация бригады\", \"Действие\") VALUES ('Линейная', "
                           "'Госпитализирован')"));
    // Read before the delete, so that the whole row, its number included, can be compared at the
    // end.
    const QStringList stored = db.rows(QStringLiteral("SELECT * FROM Vse"));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    db.exec(QStringLiteral("UPDATE Specializaciy SET \"Специализация\" = 'Линейная бригада'"));
    db.exec(QStringLiteral("DELETE FROM Deistviy"));
    Journal journal(calls.connection());
    const JournalEntry deleted = journal.entries(ofCall(1)).front();
    QCOMPARE(journal.question(deleted).text,
             QStringLiteral("Специализации «Линейная» больше нет в справочнике. Действия «Госпитализирован» "
                            "больше нет в справочнике; вызов вернётся таким, каким был. Восстановить "
                            "удалённый вызов № 1?"));
    journal.restore(deleted);
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Vse")), stored);
}

void JournalTest::restorePutsBackAnEarlierVersion() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    Register calls;
    // Three writes, so the entries are, newest first, 0 for the patient, 1 for the address, sex
    // and date, and 2 for the insert.
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\", \"Пол\") VALUES ('ул. Ленина', NULL)"));
    db.exec(QStringLiteral(
        "UPDATE Vse SET \"Адрес\" = 'пр. Мира', \"Пол\" = 'М', \"Дата вызова\" = '2024-03-05 08:15:00'"));
    db.exec(
        QStringLiteral("UPDATE Vse SET \"ФИО пациента\" = 'Петров П. П.', \"Дата рождения\" = '1950-01-31'"));
    Journal journal(calls.connection());
    const std::vector<JournalEntry> entries = journal.entries({});
    // Dates read as the register shows them.
    QCOMPARE(entries.at(0).describe(),
             QStringLiteral("ФИО пациента: пусто → «Петров П. П.»; Дата рождения: пусто → «31.01.1950»"));
    QCOMPARE(entries.at(1).describe(),
             QStringLiteral("Дата вызова: пусто → «05.03.2024 08:15:00»; Адрес: «ул. Ленина» → "
                            "«пр. Мира»; Пол: пусто → «М»"));
    // Undoes the middle change. The later one touched other columns, so the values this entry left
    // are still in the call and no question has to be answered.
    journal.restore(entries.at(1));
    // The three columns of that entry are back to what they were, two of them to NULL, while the
    // patient written later stays.
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Адрес\", \"Пол\", \"Дата вызова\", \"ФИО пациента\" FROM Vse")),
             QStringList{QStringLiteral("ул. Ленина|<null>|<null>|Петров П. П.")});
    // The restore is itself a change of the call, so it is journaled with the two sides the other
    // way round.
    QCOMPARE(journal.entries({}).front().describe(),
             QStringLiteral("Дата вызова: «05.03.2024 08:15:00» → пусто; Адрес: «пр. Мира» → «ул. Ленина»; "
                            "Пол: «М» → пусто"));
}

// Restoring an older change writes only where the call still holds what
// that entry left: a later change is put aside only once the user has seen
// it, and one made after the question is refused too.
void JournalTest::aLaterChangeIsNeverLostUnseen() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    Register calls;
    // The address goes from addr6 to B to C. Entry 1 is the step from addr6 to B, which also
    // emptied Пол.
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\", \"Пол\") VALUES ('addr6', 'М')"));
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'B', \"Пол\" = NULL"));
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'C'"));
    Journal journal(calls.connection());
    const JournalEntry older = journal.entries({}).at(1);
    QCOMPARE(older.describe(), QStringLiteral("Адрес: «addr6» → «B»; Пол: «М» → пусто"));
    const QString row = QStringLiteral("SELECT \"Адрес\", \"Пол\" FROM Vse");
    const QString entries = ::journal(db);
    const QString refused = QStringLiteral("Вызов № 1 изменили после того, как были показаны его значения; "
                                           "ничего не восстановлено, покажите журнал снова");
    // Without the expected values of a question, the call must hold what the entry left. The entry
    // left B and the call holds C, so nothing is written, not even Пол, which does agree.
    QCOMPARE(attempt([&] { journal.restore(older); }), refused);
    QCOMPARE(db.rows(row), QStringList{QStringLiteral("C|<null>")});
    // The question reads the call as it is now, tells the user that C will be lost, and hands back
    // in expected the values it showed.
    const RestoreQuestion seenC = journal.question(older);
    QCOMPARE(seenC.text, QStringLiteral("После этой записи журнала вызов № 1 изменили снова: Адрес: сейчас "
                                        "«C», вернётся «addr6», потеряется «C»; Пол: сейчас пусто, вернётся "
                                        "«М». Вернуть вызов № 1 значения, которые были до изменения?"));
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'D'"));
    // The user agreed to lose C, but the call holds D by now; expected no longer fits, and the
    // restore is refused again.
    QCOMPARE(attempt([&] { journal.restore(older, seenC.expected); }), refused);
    QCOMPARE(db.rows(row), QStringList{QStringLiteral("D|<null>")});
    // One more line than before, for the change to D: neither refusal left an entry.
    QCOMPARE(::journal(db).count(u'\n'), entries.count(u'\n') + 1);
    // Asked anew, the question has seen D, so the same restore goes through and puts back both
    // columns.
    journal.restore(older, journal.question(older).expected);
    QCOMPARE(db.rows(row), QStringList{QStringLiteral("addr6|М")});
}

// A database made before the journal gets it at the first start, in one
// step; the calls already there have no entries, and what is written from
// then on has.
void JournalTest::anOldDatabaseGetsItsJournal() {
    QFETCH(QString, engine);
    // The second argument is the schema to build the database from, here the calls' tables alone,
    // without the journal.
    TestDatabase db(engine,
                    QString::fromUtf8(engine == postgresEngine ? AMBULOG_CALLS_SQL "/postgresql/schema.sql"
                                                               : AMBULOG_CALLS_SQL "/sqlite/schema.sql"));
    // Added before any register opens the database, so no trigger is there yet to see it.
    db.addCalls({QStringLiteral("Линейная")});
    {
        Register calls;
        QCOMPARE(calls.query().recordCount(), 1);
        // The journal exists by now, or reading it would fail, and it has nothing about the call
        // that was there before.
        QCOMPARE(journal(db), QString());
        // Written through the new triggers. The scope then closes this register, so that the next
        // one opens a database that already has its journal.
        calls.query().remove();
    }
    Register again;
    db.exec(QStringLiteral("UPDATE Specializaciy SET \"Специализация\" = 'Линейная'"));
    // The entry from before the second opening is still there, so opening again does not make the
    // journal anew.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Zhurnal WHERE \"Операция\" = 'DELETE'")),
             QStringLiteral("1"));
    QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
}

// Another workstation holding the file's write lock through the whole busy
// timeout keeps the journal from being made: the program says so once and
// reads the calls all the same.
void JournalTest::aFileThatCannotTakeTheJournalStillWorks() {
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная")});
    sqlite3* other = openOtherConnection(db.path());
    // Takes SQLite's write lock without writing: others may still read the file, which is why the
    // calls are shown below, but nobody else can write to it.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Register calls;
    QCOMPARE(calls.query().recordCount(), 1);
    QCOMPARE(errors_->texts().size(), 1);
    QVERIFY2(errors_->last().startsWith(QStringLiteral("Журнал изменений не создан (database is locked)")),
             qPrintable(errors_->last()));
    // A second open meets the same lock, and the count of messages stays at one because the same
    // thing is not told again.
    Register again;
    QCOMPARE(errors_->texts().size(), 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// A file an older release made is brought to this program's layout at its
// first open, in one step: the journal it lacked, or had in an older form,
// and the layout's number. Its calls are then read, searched, changed and
// journaled as those of a file this program made.
void JournalTest::anOlderLayoutIsUpgradedAtOpenAndThenUsed_data() {
    QTest::addColumn<QString>("made");
    QTest::newRow("the first release's file, made before the journal") << fixture("old-schema.sql");
    QTest::newRow("the file of the release that brought the journal, with its first triggers")
        << fixture("first-journal.sql");
    QTest::newRow("the last file made before layouts were numbered") << fixture("unnumbered-layout.sql");
}

void JournalTest::anOlderLayoutIsUpgradedAtOpenAndThenUsed() {
    // The script that builds the file as that release did; the test then runs the same steps on
    // each of them.
    QFETCH(QString, made);
    TestDatabase db(sqliteEngine, made);
    // Added before the program opens the file. Where the file already has a journal, its own old
    // triggers record these calls, and those entries must survive the upgrade.
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Кардиологическая")});
    QCOMPARE(db.value(layoutNumber), QStringLiteral("0"));
    // Asked first, because reading Zhurnal from a file without that table would be an error.
    const bool hadJournal =
        db.value(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'Zhurnal'")) == u"1";
    // The line end is added so that cutting this prefix off later leaves whole lines, the new
    // entries alone.
    const QString before = hadJournal ? journal(db) + u'\n' : QString();

    Register calls;
    QCOMPARE(calls.query().recordCount(), 2);
    // Compared with the program's own number, so the test holds when a later layout raises it.
    QCOMPARE(db.value(layoutNumber), QString::number(callLayoutVersion()));
    QCOMPARE(columnsLacking(db), QStringList());
    QVERIFY(journalWhole(calls.connection().engine()));

    // Capitals against a value written before the upgrade: the search must ignore case in a file
    // from an older release too. It leaves call 2 as the current one to edit.
    searchCalls(calls.query(), QStringLiteral("КАРД"));
    QCOMPARE(calls.query().recordCount(), 1);
    calls.query().edit();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
    calls.query().post();
    calls.query().insert();
    calls.type(QStringLiteral("Специализация бригады"), QStringLiteral("Кардиологическая"));
    calls.query().post();
    // Finds the old call and the new one together, in small letters this time.
    searchCalls(calls.query(), QStringLiteral("кард"));
    QCOMPARE(calls.query().recordCount(), 2);

    const QString after = journal(db);
    // The old entries stand at the start, unchanged; the upgrade may replace the triggers but not
    // what they wrote.
    QVERIFY2(after.startsWith(before), qPrintable(after));
    const QStringList added = after.mid(before.size()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(added.size(), 2);
    // The update names only the changed column, and the last two cells are empty because a file
    // has neither logins nor client addresses. The insert holds a whole call, so just its
    // beginning is compared.
    QCOMPARE(added[0],
             QStringLiteral("Vse|2|UPDATE|{\"Адрес\":\"ул. Ленина, д. 2\"}|{\"Адрес\":\"пр. Мира\"}||"));
    QVERIFY2(added[1].startsWith(QStringLiteral("Vse|3|INSERT|")), qPrintable(added[1]));
    QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
}

// An older file that may only be read cannot be upgraded. Without its
// journal one box says so; with it, the file lacks nothing but its number,
// and it is only named as read-only. Either way its calls are shown and the
// file stays as it was. Once a later layout adds columns of a call, which the
// windows name, such a file lacks them: each open refuses it in one box and
// shows no call, and the file stays as it was all the same.
void JournalTest::anOlderFileThatMayOnlyBeReadIsShownAsItIs_data() {
    // The %1 in the messages is the path of the file, which is known only when the test has made
    // it.
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("told");
    QTest::newRow("a file made before the journal is told as older")
        << fixture("old-schema.sql")
        << QStringLiteral(
               "Файл базы вызовов «%1» записан более старой версией программы и открыт только для "
               "чтения, поэтому программа не может обновить его до своей версии: в нём нет журнала "
               "изменений. Вызовы показаны как есть; сохранить изменения не удастся, пока запись в "
               "этот файл не будет разрешена, а тогда программа обновит его сама.");
    QTest::newRow("a file with today's journal lacks only its number")
        << fixture("unnumbered-layout.sql")
        << QStringLiteral("Файл базы вызовов «%1» открыт только для чтения; сохранить изменения не удастся, "
                          "пока запись в этот файл не будет разрешена.");
}

void JournalTest::anOlderFileThatMayOnlyBeReadIsShownAsItIs() {
    QFETCH(QString, made);
    QFETCH(QString, told);
    TestDatabase db(sqliteEngine, made);
    db.addCalls({QStringLiteral("Линейная")});
    // Decides which behaviour to expect by comparing the file with the columns the program shows
    // now, so the same data serve after a layout that adds some.
    const bool lacksColumns = !columnsLacking(db).isEmpty();
    // The refusal comes at each open and the register is opened twice, hence the list of two; the
    // other messages are told once for both opens.
    const QStringList boxes =
        lacksColumns
            ? QStringList(2, QStringLiteral("Файл базы вызовов «%1» записан более старой версией "
                                            "программы и открыт только для чтения, поэтому программа не "
                                            "может обновить его до своей версии: в нём нет столбцов, "
                                            "которые она показывает. Программа с ним не работает, пока "
                                            "запись в этот файл не будет разрешена, а тогда обновит его "
                                            "сама.")
                                 .arg(db.path()))
            : QStringList{told.arg(db.path())};
    // The definitions themselves and not just the names, so that a trigger replaced under the same
    // name would be noticed.
    const QStringList schema =
        db.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_schema ORDER BY name"));
    // Done after the calls are in, since nothing can be added to the file from here on.
    QVERIFY(QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const PermissionsHold permissions;
    {
        Register calls;
        QCOMPARE(calls.query().recordCount(), lacksColumns ? 0 : 1);
    }
    Register again;
    QCOMPARE(again.query().recordCount(), lacksColumns ? 0 : 1);
    QCOMPARE(errors_->texts(), boxes);
    // Still unnumbered: the file was read but not marked as upgraded.
    QCOMPARE(db.value(layoutNumber), QStringLiteral("0"));
    QCOMPARE(db.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_schema ORDER BY name")), schema);
}

// Another workstation holding the file's write lock through the whole busy
// timeout keeps an older file with its journal from being upgraded: the
// program says so once, works with the file as it is, and upgrades it at a
// later open.
void JournalTest::anUpgradeThatCannotLockTheFileLeavesItAsItWas() {
    TestDatabase db(sqliteEngine, fixture("unnumbered-layout.sql"));
    db.addCalls({QStringLiteral("Линейная")});
    sqlite3* other = openOtherConnection(db.path());
    // The lock is held while the register opens, so the upgrade cannot begin its writing, though
    // reading goes on.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        Register calls;
        QCOMPARE(calls.query().recordCount(), 1);
    }
    // The whole text is compared, with the engine's own reason in brackets, and there must be no
    // second message about the journal, which this file already has.
    QCOMPARE(errors_->texts(),
             QStringList{QStringLiteral("Файл базы вызовов «%1» записан более старой версией программы, и "
                                        "обновить его не удалось (database is locked). Программа работает с "
                                        "ним как есть и попробует обновить его при следующем открытии.")
                             .arg(db.path())});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(db.value(layoutNumber), QStringLiteral("0"));
    // The lock is gone, so opening the same file now upgrades it without a word; the count below
    // is still that of the first open.
    Register again;
    QCOMPARE(db.value(layoutNumber), QString::number(callLayoutVersion()));
    QCOMPARE(errors_->texts().size(), 1);
}

void JournalTest::aDamagedJournalIsPutBackAtOpen_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<QString>("part");
    // Each row gives the SQL that does the damage and the name under which the damaged part is
    // looked up in the file's schema.
    QTest::newRow("a dropped trigger is made again")
        << QByteArray("DROP TRIGGER \"Zhurnal: Vse update\"") << "Zhurnal: Vse update";
    // The trigger keeps its name and its event but writes no entry, so looking for the name alone
    // would not notice it; the definitions have to be compared.
    QTest::newRow("a trigger that writes nothing is made again as the journal makes it")
        << QByteArray("DROP TRIGGER \"Zhurnal: Vse update\"; CREATE TRIGGER \"Zhurnal: Vse update\" AFTER "
                      "UPDATE ON Vse BEGIN SELECT 1; END")
        << "Zhurnal: Vse update";
    QTest::newRow("a dropped index is made again")
        << QByteArray("DROP INDEX \"Zhurnal by row\"") << "Zhurnal by row";
}

// The owner of a file may drop a trigger of its journal with any client; the
// next open puts it back, and the journal goes on writing.
void JournalTest::aDamagedJournalIsPutBackAtOpen() {
    QFETCH(QByteArray, damage);
    QFETCH(QString, part);
    TestDatabase db;
    { Register first; }
    const QString definition = QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = '%1'").arg(part);
    const QString made = db.value(definition);
    sqlite3* other = openOtherConnection(db.path());
    // sqlite3_exec runs all the statements of the text in turn, so one row of the data can drop a
    // trigger and make another in its place.
    QCOMPARE(sqlite3_exec(other, damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Makes sure the damage took effect; otherwise the comparison after the next open would pass
    // with nothing repaired.
    QVERIFY(db.value(definition) != made);
    Register calls;
    QCOMPARE(db.value(definition), made);
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('a')"));
    // An update, because the damaged trigger is the one for updates; the single entry shows it
    // writes again.
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'b'"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Zhurnal WHERE \"Операция\" = 'UPDATE'")),
             QStringLiteral("1"));
    QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
}

void JournalTest::aJournalDamagedMeanwhileIsRepairedBeforeTheNextSave_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<bool>("whileOpen");
    QTest::newRow("a trigger dropped while the program runs")
        << QByteArray("DROP TRIGGER \"Zhurnal: Vse update\"") << true;
    QTest::newRow("a trigger made to write nothing while the program runs")
        << QByteArray("DROP TRIGGER \"Zhurnal: Vse update\"; CREATE TRIGGER \"Zhurnal: Vse update\" AFTER "
                      "UPDATE ON Vse BEGIN SELECT 1; END")
        << true;
    // The triggers on Vse still name the missing table, so a save would fail with an error rather
    // than go unrecorded, unless the journal is made again first.
    QTest::newRow("the journal dropped, its triggers on the calls left, while the program runs")
        << QByteArray("DROP TABLE Zhurnal") << true;
    // Here the repair falls to the opening of the file and not to a save.
    QTest::newRow("the journal dropped, its triggers on the calls left, before the program opens")
        << QByteArray("DROP TABLE Zhurnal") << false;
}

// Another client may change the file's journal while the program has it
// open; the program's next save sees that the file's schema changed and puts
// the journal back before it writes, so the save is journaled.
void JournalTest::aJournalDamagedMeanwhileIsRepairedBeforeTheNextSave() {
    QFETCH(QByteArray, damage);
    QFETCH(bool, whileOpen);
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная")});
    // Filled later with emplace, since the damage may have to come before the register opens; a
    // QObject cannot be copied or moved, so it is built in place.
    std::optional<Register> calls;
    // The damage comes through a connection of its own, which is closed again, so no lock is left
    // to hinder the repair.
    const auto damageIt = [&] {
        sqlite3* other = openOtherConnection(db.path());
        QCOMPARE(sqlite3_exec(other, damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    };
    { Register first; }
    if (!whileOpen)
        damageIt();
    calls.emplace();
    // A save with the journal whole, so that in the rows that damage it while open the program has
    // already checked and used it once.
    calls->query().edit();
    calls->type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
    QVERIFY(guarded([&] { calls->query().post(); }));
    // Between two saves and with no new opening, so only the next save itself can notice the
    // change.
    if (whileOpen)
        damageIt();
    calls->query().edit();
    calls->type(QStringLiteral("Адрес"), QStringLiteral("ул. Садовая"));
    QVERIFY(guarded([&] { calls->query().post(); }));
    // The newest update must be the second save, with the changed address alone. Where the table
    // was dropped, it is read from the journal that was made anew.
    QCOMPARE(db.value(QStringLiteral("SELECT \"Стало\" FROM Zhurnal WHERE \"Операция\" = 'UPDATE' "
                                     "ORDER BY \"Номер\" DESC LIMIT 1")),
             QStringLiteral("{\"Адрес\":\"ул. Садовая\"}"));
    QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
}

void JournalTest::aDamagedJournalThatCannotBeRepairedIsToldOnce_data() {
    addEngineColumn();
    // What the server's owner does to the journal; the file's damage is a trigger dropped while another
    // workstation keeps the file locked.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("part");
    // No SQL is given, as the damage and the lock must come from the same connection, which the
    // test opens itself. The part names the trigger and then the reason the repair failed.
    engineRow(sqliteEngine, "a file another workstation keeps locked")
        << QString() << QStringLiteral("Zhurnal: Vse update; database is locked");
    // On the server the program's login cannot repair the journal, so the message ends with how
    // its owner does it.
    const QString owners =
        QStringLiteral("восстановить журнал может только его владелец: make-database URI --upgrade от имени "
                       "суперпользователя сервера");
    // Adds that advice to the name of the damaged part; the rows below are distinguished by what
    // no longer agrees with the program's definition.
    const auto serverRow = [&](const char* name, const char* damage, const char* part) {
        engineRow(postgresEngine, name)
            << QString::fromUtf8(damage) << QStringLiteral("%1; %2").arg(QString::fromUtf8(part), owners);
    };
    serverRow("a trigger dropped", "DROP TRIGGER \"Zhurnal: Vse\" ON Vse", "Zhurnal: Vse");
    // The function keeps its name, its settings and its rights; only the body differs, and it
    // records nothing.
    serverRow("the writing function's body replaced",
              "CREATE OR REPLACE FUNCTION zhurnal_write() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
              "SET search_path = pg_catalog, public, pg_temp AS $$ BEGIN RETURN NULL; END $$",
              "zhurnal_write()");
    // RESET ALL drops the function's own SET search_path, so the names in it would be looked up
    // along the path of whoever writes the call.
    serverRow("the writing function's search path no longer pinned",
              "ALTER FUNCTION zhurnal_write() RESET ALL", "zhurnal_write()");
    // The function would then write with the rights of the client that changes a call, and a login
    // allowed to write just the calls could not add an entry.
    serverRow("the writing function running with the caller's rights",
              "ALTER FUNCTION zhurnal_write() SECURITY INVOKER", "zhurnal_write()");
    // The trigger is there and works, but its events lack UPDATE and DELETE.
    serverRow("a trigger made again for new calls only",
              "CREATE OR REPLACE TRIGGER \"Zhurnal: Vse\" AFTER INSERT ON Vse FOR EACH ROW EXECUTE FUNCTION "
              "zhurnal_write('Vse')",
              "Zhurnal: Vse");
    // The right events and the right function, with another argument: changes of calls would be
    // journaled as changes of Deistviy.
    serverRow(
        "a trigger writing its entries under another table's name",
        "CREATE OR REPLACE TRIGGER \"Zhurnal: Vse\" AFTER INSERT OR UPDATE OR DELETE ON Vse FOR EACH ROW "
        "EXECUTE FUNCTION zhurnal_write('Deistviy')",
        "Zhurnal: Vse");
}

// Where the program may not write, it says once that the journal is damaged
// and who must repair it, and works with the calls all the same.
void JournalTest::aDamagedJournalThatCannotBeRepairedIsToldOnce() {
    QFETCH(QString, engine);
    QFETCH(QString, damage);
    QFETCH(QString, part);
    TestDatabase db(engine);
    { Register first; }
    // The first opening finds nothing to complain about, so what is recorded later comes from the
    // damage.
    QCOMPARE(errors_->texts(), QStringList());
    // Stays null on the server, where there is no lock to release at the end.
    sqlite3* other = nullptr;
    if (db.onServer()) {
        db.exec(damage);
    } else {
        other = openOtherConnection(db.path());
        // The drop is finished by itself before the transaction begins, so other connections see
        // the damage, while the lock that follows prevents its repair.
        QCOMPARE(sqlite3_exec(other, "DROP TRIGGER \"Zhurnal: Vse update\"; BEGIN IMMEDIATE", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
    }
    {
        // Opened twice with the damage still there: the calls can be read both times, and the one
        // message below stands for both.
        Register calls;
        QCOMPARE(calls.query().recordCount(), 0);
    }
    Register again;
    if (other) {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    QCOMPARE(errors_->texts(),
             QStringList{QStringLiteral("Журнал изменений повреждён: изменения записываются в него не "
                                        "полностью. Сообщите администратору: журнал нужно восстановить.\n\n"
                                        "Для администратора: не совпадают с определениями программы: %1.")
                             .arg(part)});
}

// Three entries, two for the calls and one for the list, are counted under no filter, under a
// call's number and under periods around today.
void JournalTest::entriesAreFilteredByCallAndPeriod() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('a'), ('b')"));
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    Journal journal(calls.connection());
    QCOMPARE(journal.entries({}).size(), std::size_t(3));
    // The list's entry is not among them: the number given is that of a call.
    QCOMPARE(journal.entries(ofCall(1)).size(), std::size_t(1));
    // The entries were written a moment ago, so today as both first and last day must take them
    // all in.
    const QDate today = QDate::currentDate();
    QCOMPARE(journal.entries(between(today, today)).size(), std::size_t(3));
    // Open at one end: from tomorrow on, and below up to yesterday, nothing was written.
    QCOMPARE(journal.entries(between(today.addDays(1), {})).size(), std::size_t(0));
    QCOMPARE(journal.entries(between({}, today.addDays(-1))).size(), std::size_t(0));
}

// Provides main(); the moc output is included because the class is declared in this source and not
// in a header.
QTEST_MAIN(JournalTest)
#include "tst_journal.moc"
