/*
 * Runs the register's query layer against SQLite files and a PostgreSQL server, and compares what
 * it shows, what the database holds and what the user is told. A run usually makes a TestDatabase,
 * fills it, and then builds a DataSet, whose constructor opens the query; calls added after that
 * would be missing from the rows read. Actions expected to fail go through attempt(), which hands
 * back the error's text, or through guarded() with an ErrorRecorder. Results are looked up a
 * second time through TestDatabase, so a query that merely shows a change without storing it
 * fails. The wait for kept memory, PGSSLMODE and the connections' waiting hook belong to the whole
 * process, so a test that changes the last two puts them back.
 */
#include "CallColumnsSeen.h"
#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "PermissionsHold.h"
#include "TestDatabase.h"

#include "controls/DataSource.h"
#include "controls/QueryModel.h"
#include "db/Connection.h"
#include "db/DatabasePath.h"
#include "db/DatabaseRules.h"
#include "db/Error.h"
#include "db/KeptMemory.h"
#include "db/LargeMemory.h"
#include "db/Query.h"
#include "db/RowOrder.h"
#include "register/CallSearch.h"

#include <QAbstractItemModelTester>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <charconv>
#include <libpq-fe.h>
#include <optional>
#include <random>
#include <unistd.h>

namespace {

// The name serves both as a field name for the query and, in double quotes, as a column name in
// SQL, so the two spellings cannot drift apart.
const QString address = QStringLiteral("Адрес");
// No call made by the tests has this address to begin with, so counting the rows that hold it
// tells how many typed values reached the table.
const QString typedAddress = QStringLiteral("Новый адрес");

// How long kept memory waits for a next read in these tests.
constexpr std::chrono::milliseconds keptMemoryWait{500};

// A window's data components, loaded as the window loads them.
struct DataSet {
    // The initializers run in the order the members are declared, whatever order is written here:
    // owner must exist before addDataComponents gets its address, and parts must be filled before
    // connection and query are bound to what it points at. Passing false for active leaves the
    // query closed, so that a test can set rules or reading in slices before the first open.
    explicit DataSet(const QString& sql = QStringLiteral("SELECT * FROM Vse"), bool active = true)
        : parts(addDataComponents(&owner, sql, active))
        , connection(*parts.connection)
        , query(*parts.query) {
        // With active true the query is open when this returns, and an error raised by the opening
        // leaves the constructor, so no half-opened DataSet exists.
        loadComponents(&owner);
    }
    // The index is looked up by name at each call, so it stays right after a reopen; an unknown
    // name raises the query's "not found" error instead of giving an index.
    int column(const QString& name) const { return query.fieldByName(name).index; }
    // Gathers one column as the user sees it, in the order of the rows at this moment. It is
    // display text: a missing value comes out as an empty string and a birth date stored as
    // 1950-01-31 comes out as 31.01.1950.
    QStringList shown(const QString& name) const {
        QStringList values;
        for (int row = 0; row < query.recordCount(); ++row)
            values << query.displayText(row, column(name));
        return values;
    }

    // Must stay the first member: the components are added to it while the members after it are
    // still being made, and it is destroyed after them.
    QObject owner;
    DataComponents parts;
    // These two references stand for pointers held in parts and spare the tests the dereferencing.
    // Together with the QObject member they make a DataSet impossible to copy, which is why a test
    // that needs one later builds it inside a std::optional with emplace.
    Connection& connection;
    Query& query;
};

// The sqlite3 shell, as on another workstation, holding the file locked
// against every other connection while it lives.
class ShellLock {
public:
    // The shell works through its input in order, so the word "held" comes out after BEGIN
    // EXCLUSIVE has been run; until then the constructor does not return and the test cannot go
    // ahead of the lock. If the shell is missing or prints nothing within QProcess's default wait,
    // the run ends with the shell's own error text.
    explicit ShellLock(const QString& path) {
        shell_.start(QStringLiteral("sqlite3"), {path});
        shell_.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
        while (!shell_.readAllStandardOutput().contains("held"))
            if (!shell_.waitForReadyRead())
                qFatal("sqlite3 did not lock %s: %s", qPrintable(path),
                       shell_.readAllStandardError().constData());
    }
    // Closing the input lets the shell reach its end and exit, which rolls back the open
    // transaction and frees the file. The wait keeps the next statement of the test from meeting a
    // lock that is still on its way out.
    ~ShellLock() {
        shell_.closeWriteChannel();
        shell_.waitForFinished();
    }

private:
    QProcess shell_;
};

// Connections opened while it lives ask the server for a link without TLS.
class PlainLink {
public:
    // libpq reads PGSSLMODE when a connection is made, so the object has to exist before the
    // DataSet that should use a plain link; a connection already open is not affected.
    PlainLink()
        : saved_(qgetenv("PGSSLMODE"))
        , wasSet_(qEnvironmentVariableIsSet("PGSSLMODE")) {
        // The old value and the fact that there was one are taken by the initializers above,
        // before this line replaces them.
        qputenv("PGSSLMODE", "disable");
    }
    // The environment belongs to the whole process, so leaving "disable" behind would change the
    // links of the tests that follow. A variable that was not there is removed rather than set to
    // an empty text.
    ~PlainLink() {
        if (wasSet_)
            qputenv("PGSSLMODE", saved_);
        else
            qunsetenv("PGSSLMODE");
    }

private:
    QByteArray saved_;
    // qgetenv gives an empty array both for a variable that is unset and for one that is empty, so
    // the difference has to be kept apart from the value.
    bool wasSet_;
};

// Ends every session of the server that waits for a lock, as an administrator
// ends one that hangs; run by the program while its statement waits.
void endSessionsWaitingForALock() {
    // A connection of its own is needed, because the program's is busy with the very statement
    // that waits. A failure to connect needs no separate check: PQexec then gives a null result,
    // which PQresultStatus counts as a fatal error, and the message printed is the connection's.
    pg_conn* server = PQconnectdb("dbname=postgres");
    PGresult* result = PQexec(server, "SELECT pg_terminate_backend(pid) FROM pg_locks WHERE NOT granted");
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        qFatal("the waiting sessions were not ended: %s", PQerrorMessage(server));
    // libpq leaves both the result and the connection to the caller; an unfinished connection
    // would stay on as one more session of the server.
    PQclear(result);
    PQfinish(server);
}

// Whatever the application waits for is due now, so that a release waiting
// to go would go at once rather than after its wait.
void fireWaitingTimers() {
    // Reaches the timers that are children of the application object, at whatever depth. Idle ones
    // are left alone, since starting them would set off a wait that nobody had begun.
    for (QTimer* timer : QCoreApplication::instance()->findChildren<QTimer*>())
        if (timer->isActive())
            timer->start(0);
    // A timer with interval 0 fires when events are next handled, so whatever was due has run by
    // the time this returns.
    QCoreApplication::processEvents();
}

// The specializations of the calls that get codes 1, 2 and 3. In alphabetical order the second
// comes first, so a sort by this column visibly changes the rows: 1, 2, 3 becomes 2, 1, 3.
const QStringList threeCalls = {QStringLiteral("Линейная"), QStringLiteral("Кардиологическая"),
                                QStringLiteral("Педиатрическая")};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has made,
// and a slot without one just once; initTestCase runs before them all. Where a test depends on the
// engine, the row carries its name in the column "engine". Tests make their own TestDatabase, so
// calls added by one row are not there for the next.
class QueryTest : public QObject {
    Q_OBJECT

private slots:
    // The tests of when kept memory goes need not wait ten seconds.
    void initTestCase() { setKeptMemoryWait(keptMemoryWait); }
    void openReadsFieldsFromTheTable_data() { onEveryEngine(); }
    void openReadsFieldsFromTheTable();
    void fieldsOfComputedValues_data();
    void fieldsOfComputedValues();
    void operations_data();
    void operations();
    void requiredFieldStopsThePost_data() { onEveryEngine(); }
    void requiredFieldStopsThePost();
    void typedText_data();
    void typedText();
    void eachConnectionWordsByTheRulesItWasGiven();
    void changedRowIsNotOverwritten_data();
    void changedRowIsNotOverwritten();
    void identicalRowsAreToldApart_data() { onEveryEngine(); }
    void identicalRowsAreToldApart();
    void lockedDatabaseIsReportedNotWaitedFor_data();
    void lockedDatabaseIsReportedNotWaitedFor();
    void openFailures_data();
    void openFailures();
    void engineFaultIsToldInWords_data();
    void engineFaultIsToldInWords();
    void sortOrder_data();
    void sortOrder();
    void sortKeepsCurrentRecordAndReopenForgetsOrder_data() { onEveryEngine(); }
    void sortKeepsCurrentRecordAndReopenForgetsOrder();
    void sortAgainSeesStoredChanges_data() { onEveryEngine(); }
    void sortAgainSeesStoredChanges();
    void sortChosenAgainShowsItsFirstOrder();
    void storedRowsReadBackWhole_data();
    void storedRowsReadBackWhole();
    void largeSortsMatchAPlainStableSort_data();
    void largeSortsMatchAPlainStableSort();
    void reopenTakesTheClosedRowsMemory();
    void aReadInProgressHoldsTheKeptMemory();
    void everyRowOfALargeResultIsRead_data() { onEveryEngine(); }
    void everyRowOfALargeResultIsRead();
    void rowsReadInSlicesAreOneSnapshot_data();
    void rowsReadInSlicesAreOneSnapshot();
    void search_data();
    void search();
    void searchUsesTheIndex_data() { onEveryEngine(); }
    void searchUsesTheIndex();
    void modelFollowsTheQuery_data() { onEveryEngine(); }
    void modelFollowsTheQuery();
    void twoWorkstationsChangingOneCall_data() { onEveryEngine(); }
    void twoWorkstationsChangingOneCall();
    void droppedServerConnectionIsMadeAgain();
    void serverValuesAreKeptAsTheServerWritesThem_data();
    void serverValuesAreKeptAsTheServerWritesThem();
};

// Checks that the query describes its fields from the table itself, in the table's order: the code
// first, then the columns listed by seenCallColumns, then FindField. A column added to the table
// or moved within it fails here first.
void QueryTest::openReadsFieldsFromTheTable() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    DataSet calls;
    QVERIFY(calls.query.active());
    QStringList read;
    for (const Field& field : calls.query.fields())
        read << field.name;
    QCOMPARE(read, QStringList{QStringLiteral("Код")} + seenCallColumnNames() +
                       QStringList{QStringLiteral("FindField")});
    // The code is given by the database, so it may be neither typed nor demanded: a required key
    // would make the storing of a new call impossible.
    const Field& key = calls.query.fieldByName(QStringLiteral("Код"));
    QVERIFY(key.key && key.readOnly && !key.required);
    // None of the call's own columns is required, which is what lets operations store a call with
    // nothing typed into it.
    for (const SeenColumn& seen : seenCallColumns()) {
        const Field& field = calls.query.fieldByName(seen.name);
        QVERIFY2(field.type == seen.type && field.size == seen.length && !field.required && !field.readOnly,
                 qPrintable(seen.name));
    }
    // The error begins with the component's name, ADOQuery1, and the tests of wrong steps expect
    // the same beginning.
    QCOMPARE(attempt([&] { calls.query.fieldByName(QStringLiteral("Возраст")); }),
             QStringLiteral("ADOQuery1: Field 'Возраст' not found"));

    // The other side of the rule: a table with a column that must be filled. The query's odd
    // spacing and letter case are part of the check, as fields have to be found for such text too.
    DataSet names(QStringLiteral("Select* from Specializaciy"));
    QVERIFY(names.query.fieldByName(QStringLiteral("Специализация")).required);
}

// Each engine says what it knows of a column; what a user may type and must
// fill follows one rule, and where the engines' answers differ it shows here.
void QueryTest::fieldsOfComputedValues_data() {
    // The two engines differ in one point only: for the generated column SQLite reports NOT NULL
    // and PostgreSQL's column is not demanded. Both make it read-only, so the user cannot type
    // into it on either.
    addEngineColumn();
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("required");
    engineRow(sqliteEngine, "a generated NOT NULL column is read-only and still required")
        << "b" << true << true;
    engineRow(postgresEngine, "a generated NOT NULL column is read-only and not asked for")
        << "b" << true << false;
    for (const QString& engine : engines)
        engineRow(engine, "an expression is read-only and of no table") << "e" << true << false;
}

// The table has to exist before the DataSet is made, because the DataSet opens its query at once.
// The server's version of the column is STORED, while SQLite's is left virtual, its default; the
// rows' expectations do not depend on that.
void QueryTest::fieldsOfComputedValues() {
    QFETCH(QString, engine);
    QFETCH(QString, column);
    QFETCH(bool, readOnly);
    QFETCH(bool, required);
    TestDatabase db(engine);
    db.exec(db.onServer() ? QStringLiteral("CREATE TABLE Vychislenie (a text NOT NULL, "
                                           "b text NOT NULL GENERATED ALWAYS AS (upper(a)) STORED)")
                          : QStringLiteral("CREATE TABLE Vychislenie (a TEXT NOT NULL, "
                                           "b TEXT NOT NULL GENERATED ALWAYS AS (upper(a)))"));
    DataSet computed(QStringLiteral("SELECT a, b, a || 'x' AS e FROM Vychislenie"));
    const Field& field = computed.query.fieldByName(column);
    QCOMPARE(field.readOnly, readOnly);
    QCOMPARE(field.required, required);
    QVERIFY(!field.key);
    // A field of an expression has no table to be written to, so its table name is empty; a and b,
    // although one of them is computed, still name theirs.
    QCOMPARE(field.table.isEmpty(), column == u'e');
}

// Each row: the user's steps, then what the query and the file hold afterwards.
void QueryTest::operations_data() {
    // The columns shownRows and storedRows are kept apart because a pending new row counts in the
    // first and not in the second; storedTyped tells whether the typed address got into the table.
    // The test starts with three stored calls, so the plain row is 3, 3, 0.
    addEngineColumn();
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("shownRows");
    QTest::addColumn<int>("storedRows");
    QTest::addColumn<int>("storedTyped");
    for (const QString& engine : engines) {
        // The states travel as plain integers, a type that Qt Test can store and print without any
        // registration.
        const int closed = int(Query::State::Closed), browse = int(Query::State::Browse),
                  edit = int(Query::State::Edit), insert = int(Query::State::Insert);
        const QString notEditing = QStringLiteral("ADOQuery1: Dataset not in edit or insert mode");
        const QString closedSet =
            QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset");
        const QString emptySet =
            QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset");
// The steps are written as one text and split at the blanks, so "insert type move" becomes three
// steps. The macro uses engine from the loop around it and is undefined after the last row.
#define ROW(name, steps, error, state, shown, stored, typed)                                                 \
    engineRow(engine, name) << QString(steps).split(u' ', Qt::SkipEmptyParts) << QString(error) << state     \
                            << shown << stored << typed
        ROW("post with nothing pending", "post", notEditing, browse, 3, 3, 0);
        // A closed query is in neither edit nor insert mode, and post answers with that message;
        // the steps in the rows below name the closed dataset instead.
        ROW("post on a closed query", "close post", notEditing, closed, 0, 3, 0);
        ROW("insert on a closed query", "close insert", closedSet, closed, 0, 3, 0);
        ROW("delete on a closed query", "close delete", closedSet, closed, 0, 3, 0);
        ROW("sort on a closed query", "close sort", closedSet, closed, 0, 3, 0);
        ROW("edit on a closed query", "close edit", closedSet, closed, 0, 3, 0);
        // Three deletions empty the query without an error, and the fourth is the one that fails.
        // The query stays in browse mode with 0 rows shown and 0 stored.
        ROW("delete with no rows left", "delete delete delete delete", emptySet, browse, 0, 0, 0);
        ROW("delete removes the current call", "delete", "", browse, 2, 2, 0);
        ROW("insert then post stores an empty call", "insert post", "", browse, 4, 4, 0);
        // The first new row was left untouched, so the second insert drops it: three stored calls
        // and one new row make 4 shown, with 3 stored.
        ROW("insert twice leaves one new row", "insert insert", "", insert, 4, 3, 0);
        // Here the first new row had something typed into it, so the second insert stores it
        // before starting another: 4 stored, one of them with the typed address, and 5 shown.
        ROW("insert after typing stores the typed row first", "insert type insert", "", insert, 5, 4, 1);
        // The new row is the current one, so the deletion takes that and no stored call: the
        // counts are back at 3 and 3.
        ROW("delete while inserting drops only the new row", "insert type delete", "", browse, 3, 3, 0);
        ROW("a typed change stays pending until it is stored", "edit type", "", edit, 3, 3, 0);
        ROW("moving away stores a typed change", "edit type move", "", browse, 3, 3, 1);
        // Whether anything was typed decides what leaving a new row does: untouched it goes away,
        // 3 and 3, and typed it is stored, 4 and 4 in the next row.
        ROW("moving away drops an untouched new row", "insert move", "", browse, 3, 3, 0);
        ROW("moving away stores a typed new row", "insert type move", "", browse, 4, 4, 1);
        ROW("cancel drops a typed change", "edit type cancel", "", browse, 3, 3, 0);
        // A sort differs from a move here: moving away stores the typed change, while sorting
        // gives it up, so storedTyped is 0.
        ROW("sort drops a typed change", "edit type sort", "", browse, 3, 3, 0);
        ROW("close drops a typed new row", "insert type close", "", closed, 0, 3, 0);
        ROW("delete while editing deletes the stored call", "edit type delete", "", browse, 2, 2, 0);
        // With nothing left to edit, edit turns into an insert; typing and posting then work as
        // for any new row, which ends with one call shown, one stored and one typed.
        ROW("edit with no rows starts a new row", "delete delete delete edit type post", "", browse, 1, 1, 1);
        ROW("typing needs edit or insert mode", "type", notEditing, browse, 3, 3, 0);
#undef ROW
    }
}

void QueryTest::operations() {
    QFETCH(QStringList, steps);
    QFETCH(QString, error);
    QFETCH(int, state);
    QFETCH(int, shownRows);
    QFETCH(int, storedRows);
    QFETCH(int, storedTyped);
    QFETCH(QString, engine);
    // The calls go in before the DataSet is made, so that the query opens with three rows and the
    // first of them current.
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    DataSet calls;
    Query& query = calls.query;
    QString raised;
    for (const QString& step : steps) {
        // Only the last step may fail: an error in the middle would leave the rest testing something else.
        QVERIFY2(raised.isEmpty(), qPrintable(QStringLiteral("an earlier step failed: ") + raised));
        // Each step overwrites raised, and the check at the top of the loop stops the run if a
        // step before the last one failed. "move" goes to row 1 from row 0 and to row 0 from
        // anywhere else, so it always leaves the current row, which is what makes the query deal
        // with a pending change.
        raised = attempt([&] {
            if (step == u"post")
                query.post();
            else if (step == u"close")
                query.close();
            else if (step == u"insert")
                query.insert();
            else if (step == u"delete")
                query.remove();
            else if (step == u"sort")
                query.sort(QStringLiteral("[Адрес]"));
            else if (step == u"edit")
                query.edit();
            else if (step == u"cancel")
                query.cancel();
            else if (step == u"type")
                query.setText(calls.column(address), typedAddress);
            else if (step == u"move")
                query.moveTo(query.currentRow() == 0 ? 1 : 0);
            else
                QFAIL(qPrintable(step));
        });
    }
    QCOMPARE(raised, error);
    QCOMPARE(int(query.state()), state);
    QCOMPARE(query.recordCount(), shownRows);
    QCOMPARE(db.callCount(), storedRows);
    // Counts in the table and not in the query, so a value still pending on the screen is not
    // counted. In the row "edit type" the query shows the new address and this gives 0.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Vse WHERE \"Адрес\" = ?"), {typedAddress}).toInt(),
             storedTyped);
}

// A refused post must leave the new row as it is: the state is still Insert, so the missing value
// can be typed and the same row posted again without starting over.
void QueryTest::requiredFieldStopsThePost() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    DataSet names(QStringLiteral("Select* from Specializaciy"));
    names.query.insert();
    QCOMPARE(attempt([&] { names.query.post(); }), QStringLiteral("Field 'Специализация' must have a value"));
    QCOMPARE(names.query.state(), Query::State::Insert);
    names.query.setText(names.column(QStringLiteral("Специализация")), QStringLiteral("Хирургическая"));
    names.query.post();
    // Only one row is there, with code 1, so the refused attempt put nothing into the table.
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Specializaciy")),
             QStringList{QStringLiteral("1|Хирургическая")});
    // The database chose the code while storing the row; seeing it here shows that the query read
    // it back after the post instead of leaving the cell empty until the next open.
    QCOMPARE(names.query.displayText(0, 0), QStringLiteral("1"));
}

void QueryTest::typedText_data() {
    // stored is the value as the table holds it and shown is what the query displays after the
    // post, so 06.05.1950 is expected as 1950-05-06 in the one and as typed in the other. Rows
    // with an error leave both empty, since the test ends before it would use them.
    addEngineColumn();
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    for (const QString& engine : engines) {
// The arguments must be string literals, because QStringLiteral builds its text while compiling.
#define ROW(name, column, typed, error, stored, shown)                                                       \
    engineRow(engine, name) << QStringLiteral(column) << QStringLiteral(typed) << QStringLiteral(error)      \
                            << QStringLiteral(stored) << QStringLiteral(shown)
        ROW("a brigade number is stored as a number", "Номер бригады", "17", "", "17", "17");
        ROW("letters in a brigade number are refused", "Номер бригады", "12a",
            "В поле «Номер бригады» введено «12a», а нужно целое число, например 17. Запись пока не "
            "сохранена: исправьте значение.",
            "", "");
        ROW("a birth date is typed day first", "Дата рождения", "06.05.1950", "", "1950-05-06", "06.05.1950");
        ROW("a day that does not exist is refused", "Дата рождения", "31.02.2020",
            "В поле «Дата рождения» введено «31.02.2020», а нужна дата, например 05.03.2024. Запись пока не "
            "сохранена: исправьте значение.",
            "", "");
        ROW("a call time may omit the seconds", "Дата вызова", "01.02.2024 10:15", "", "2024-02-01 10:15:00",
            "01.02.2024 10:15:00");
        ROW("a call time with seconds", "Дата вызова", "01.02.2024 10:15:30", "", "2024-02-01 10:15:30",
            "01.02.2024 10:15:30");
        ROW("an hour past midnight is refused", "Дата вызова", "01.02.2024 25:00",
            "В поле «Дата вызова» введено «01.02.2024 25:00», а нужны дата и время, например 05.03.2024 "
            "14:30. Запись пока не сохранена: исправьте значение.",
            "", "");
        // Where clocks went from 02:00 to 03:00 that night, 02:30 did not exist. The typed time is
        // a label in the register and not a moment in the machine's zone, so passing it through
        // local time, which could move it by an hour, would fail this row.
        ROW("a call time in a daylight-saving gap is kept as typed", "Дата вызова", "31.03.1985 02:30", "",
            "1985-03-31 02:30:00", "31.03.1985 02:30:00");
        // The same rule for a date alone: if the date were turned into the moment of its midnight,
        // a zone without that midnight could lose it or shift it.
        ROW("a birth date on a day whose midnight a zone skipped", "Дата рождения", "01.04.1984", "",
            "1984-04-01", "01.04.1984");
        // Slashes do not change the order of day and month: 06/05/1950 is the sixth of May and not
        // the fifth of June.
        ROW("a date typed with dashes or slashes", "Дата рождения", "06/05/1950", "", "1950-05-06",
            "06.05.1950");
        // A four-digit number in front makes it year, month, day; the value is still shown day
        // first afterwards.
        ROW("a call time typed year first", "Дата вызова", "2025-12-15 08:30:00", "", "2025-12-15 08:30:00",
            "15.12.2025 08:30:00");
        ROW("a date refused is quoted exactly as typed", "Дата вызова", "20251215 08:30:00",
            "В поле «Дата вызова» введено «20251215 08:30:00», а нужны дата и время, например 05.03.2024 "
            "14:30. Запись пока не сохранена: исправьте значение.",
            "", "");
        // Either separator is accepted on its own, but the two must not be mixed within one date,
        // even though the day, month and year could be told apart here.
        ROW("mixed date separators are refused", "Дата рождения", "06.05-1950",
            "В поле «Дата рождения» введено «06.05-1950», а нужна дата, например 05.03.2024. Запись пока не "
            "сохранена: исправьте значение.",
            "", "");
        ROW("a negative brigade number", "Номер бригады", "-5", "", "-5", "-5");
        ROW("a brigade number with a blank inside is refused", "Номер бригады", "1 2",
            "В поле «Номер бригады» введено «1 2», а нужно целое число, например 17. Запись пока не "
            "сохранена: исправьте значение.",
            "", "");
        ROW("a birth date with a time of day is refused", "Дата рождения", "06.05.1950 10:00",
            "В поле «Дата рождения» введено «06.05.1950 10:00», а нужна дата, например 05.03.2024. Запись "
            "пока не сохранена: исправьте значение.",
            "", "");
        // An emptied field means that nothing is known, so NULL goes into the table, written
        // "<null>" by the helper that reads it, and the cell is shown empty. The next row holds
        // the same rule for texts, where an empty string would have been possible too.
        ROW("an empty date stores no value", "Дата рождения", "", "", "<null>", "");
        ROW("an empty text stores no value", "Адрес", "", "", "<null>", "");
#undef ROW
    }
}

// Types one value into one field of a new call. A value the field cannot take is refused at once,
// by setText and not at the post, and the new row stays open so that the user can correct it.
void QueryTest::typedText() {
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, engine);
    TestDatabase db(engine);
    DataSet calls;
    calls.query.insert();
    QCOMPARE(attempt([&] { calls.query.setText(calls.column(column), typed); }), error);
    // The message says that the record is not stored yet, so the state must still be Insert; there
    // is no stored value to compare, and the row ends here.
    if (!error.isEmpty()) {
        QCOMPARE(calls.query.state(), Query::State::Insert);
        return;
    }
    calls.query.post();
    // The column's name is put between double quotes, because names such as "Номер бригады"
    // contain a blank.
    QCOMPARE(db.value(QStringLiteral("SELECT \"%1\" FROM Vse").arg(column)), stored);
    QCOMPARE(calls.query.text(calls.column(column)), shown);
}

// Two connections side by side, one given the calls' rules and one given
// none: each words what goes wrong by its own, a text its field cannot take
// as a failure to open.
void QueryTest::eachConnectionWordsByTheRulesItWasGiven() {
    // The second DataSet starts closed so that its rules can be replaced before it opens. Both
    // then work on the same file, which shows that the rules belong to the connection and are not
    // shared by the process.
    TestDatabase db;
    DataSet worded;
    DataSet plain(QStringLiteral("SELECT * FROM Vse"), false);
    plain.connection.setRules(std::make_shared<DatabaseRules>());
    plain.query.open();
    // Provokes the same refusal on either connection. This part has to come before the opening
    // errors, because those point both connections at a file that does not exist.
    const auto typedLetters = [](DataSet& calls) {
        calls.query.insert();
        return attempt([&] { calls.query.setText(calls.column(QStringLiteral("Номер бригады")), "12a"); });
    };
    QCOMPARE(typedLetters(worded),
             QStringLiteral("В поле «Номер бригады» введено «12a», а нужно целое число, "
                            "например 17. Запись пока не сохранена: исправьте значение."));
    QCOMPARE(typedLetters(plain), QStringLiteral("'12a' is not a valid value for field 'Номер бригады'"));

    const QString missing = db.path() + QStringLiteral(".missing");
    // Opens the connection on the missing file and gives the text meant for the user's box; an
    // empty text would mean that the file had been opened after all.
    const auto shownOpening = [&](Connection& connection) {
        connection.setConnectionString(QStringLiteral("Provider=Ambulog;Data Source=") + missing);
        try {
            connection.open();
        } catch (const Error& error) {
            return error.shownText();
        }
        return QString();
    };
    // The engine's text is led by the path, so an administrator can tell which file was meant.
    // With the calls' rules it follows the advice in words; without rules it is the whole message.
    const QString engineText = missing + QStringLiteral(": unable to open database file");
    QCOMPARE(
        shownOpening(worded.connection),
        QStringLiteral("Файл базы данных не найден или недоступен. Проверьте, подключён ли диск или сетевая "
                       "папка с базой данных, и сообщите администратору.\n\nДля администратора: ") +
            engineText);
    QCOMPARE(shownOpening(plain.connection), engineText);
}

// Another program changes one column of the first call after it was read;
// each column the register reads has its row, on every engine, so that a
// column left out of the check lets a save or a delete go through.
void QueryTest::changedRowIsNotOverwritten_data() {
    // The changes are written as SQL run by another connection. After a refused save the query
    // must still be in edit mode with the typed value, after a refused delete in browse mode, and
    // after a deletion elsewhere in insert mode, so that the user's values are not lost.
    addEngineColumn();
    QTest::addColumn<QString>("otherProgram");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("typedColumn");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("state");
    const QString changed =
        QStringLiteral("Запись изменена на другом рабочем месте, показаны её новые значения. "
                       "Ваши изменения не записаны: сохраните ещё раз, чтобы записать их "
                       "поверх, или нажмите Esc, чтобы отменить их");
    const QString changedNotDeleted =
        QStringLiteral("Запись изменена на другом рабочем месте и не удалена, показаны её новые значения. "
                       "Удалите её ещё раз, если она больше не нужна");
    // The first call of threeCalls has no birth date and no action.
    struct Change {
        const char* name;
        QString column;
        // Goes into the UPDATE exactly as written here, so texts and dates carry their own SQL
        // quotes, while NULL and the number go without.
        QString value;
    };
    // Both directions of an empty value are among them, a name cleared and a birth date filled. In
    // SQL a comparison with NULL using = is not true, so a check built on = alone would get these
    // rows wrong.
    const Change changes[] = {
        {"the crew number changed", QStringLiteral("Номер бригады"), QStringLiteral("7")},
        {"the specialization changed", QStringLiteral("Специализация бригады"),
         QStringLiteral("'Кардиологическая'")},
        {"the call's time moved five minutes", QStringLiteral("Дата вызова"),
         QStringLiteral("'2024-01-01 10:05:00'")},
        {"the address changed", address, QStringLiteral("'чужой'")},
        {"the patient's name cleared", QStringLiteral("ФИО пациента"), QStringLiteral("NULL")},
        {"an empty birth date filled", QStringLiteral("Дата рождения"), QStringLiteral("'1980-05-05'")},
        {"the sex changed", QStringLiteral("Пол"), QStringLiteral("'Ж'")},
        {"an empty action filled", QStringLiteral("Действие"), QStringLiteral("'Госпитализация'")},
    };
    for (const QString& engine : engines) {
        for (const Change& change : changes) {
            // Code 1 is the first call, the one that is current when the query has just opened, so
            // the change hits the very row that the test then saves or deletes.
            const QString otherProgram = QStringLiteral("UPDATE Vse SET \"%1\" = %2 WHERE \"Код\" = 1")
                                             .arg(change.column, change.value);
            // The user types into another column than the one changed elsewhere.
            const QString typedColumn = change.column == address ? QStringLiteral("ФИО пациента") : address;
            // Typing into a column other than the changed one matters: a check that compared just
            // the columns being saved would see no difference and let the save through.
            engineRow(
                engine,
                qPrintable(
                    QStringLiteral("a save is refused when elsewhere %1").arg(QLatin1String(change.name))))
                << otherProgram << false << typedColumn << changed << int(Query::State::Edit);
            engineRow(
                engine,
                qPrintable(
                    QStringLiteral("a delete is refused when elsewhere %1").arg(QLatin1String(change.name))))
                << otherProgram << true << typedColumn << changedNotDeleted << int(Query::State::Browse);
        }
        // An update that finds no row could pass for a success or bring the call back unasked.
        // Instead the typed values move into a new row, and storing it is left to the user.
        engineRow(engine, "a row another program deleted is not resurrected")
            << QStringLiteral("DELETE FROM Vse WHERE \"Код\" = 1") << false << address
            << QStringLiteral(
                   "Запись удалена на другом рабочем месте. Ваши значения оставлены в новой записи: "
                   "сохраните её, чтобы записать снова, или нажмите Esc, чтобы отменить")
            << int(Query::State::Insert);
    }
}

// The order carries the test: the query reads the calls first, and the other program changes one
// afterwards, so the query acts on a row that is out of date.
void QueryTest::changedRowIsNotOverwritten() {
    QFETCH(QString, otherProgram);
    QFETCH(bool, deleting);
    QFETCH(QString, typedColumn);
    QFETCH(QString, message);
    QFETCH(int, state);
    QFETCH(QString, engine);
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    DataSet calls;
    db.exec(otherProgram);
    // Taken after the other program's change, so the comparison at the end shows that the refused
    // save or delete left the table as that program had made it.
    const QStringList before = db.rows(QStringLiteral("SELECT * FROM Vse"));
    if (deleting) {
        QCOMPARE(attempt([&] { calls.query.remove(); }), message);
        QCOMPARE(calls.query.recordCount(), 3);
    } else {
        calls.query.edit();
        calls.query.setText(calls.column(typedColumn), typedAddress);
        QCOMPARE(attempt([&] { calls.query.post(); }), message);
        // The screen shows the new values from elsewhere, but the column the user typed into keeps
        // the typed text, so a second save can write it.
        QCOMPARE(calls.query.text(calls.column(typedColumn)), typedAddress);
    }
    QCOMPARE(int(calls.query.state()), state);
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Vse")), before);
}

// The two calls have the same address and nothing else filled in, so they differ by their code
// alone. If the row to change were found by its contents, the edit would also hit the first call
// and the deletion would take both.
void QueryTest::identicalRowsAreToldApart() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    for (int i = 0; i < 2; ++i)
        db.addCall({{address, QStringLiteral("ул. Мира, д. 1")}});
    DataSet calls;
    calls.query.moveTo(1);
    calls.query.edit();
    calls.query.setText(calls.column(address), typedAddress);
    calls.query.post();
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Код\", \"Адрес\" FROM Vse ORDER BY 1")),
             QStringList({QStringLiteral("1|ул. Мира, д. 1"), QStringLiteral("2|") + typedAddress}));
    calls.query.remove();
    QCOMPARE(db.callCount(), 1);
}

void QueryTest::lockedDatabaseIsReportedNotWaitedFor_data() {
    addEngineColumn();
    QTest::addColumn<QString>("message");
    // How long the program's connection waits for a lock, as the engine reports it. A file's
    // wait is the program's own busy handler, which the engine does not report: that the
    // save comes back while the lock is still held is what shows the wait ends.
    QTest::addColumn<QString>("waitSql");
    QTest::addColumn<QString>("wait");
    // The expected text is the engine's bare one, as attempt() gives it; the words put around it
    // for the user are checked in engineFaultIsToldInWords.
    engineRow(sqliteEngine, "a locked file")
        << QStringLiteral("database is locked") << QString() << QString();
    engineRow(postgresEngine, "a locked table")
        << QStringLiteral("canceling statement due to lock timeout")
        << QStringLiteral("SELECT current_setting('lock_timeout')") << QStringLiteral("3s");
}

// The save gives up after a bounded wait rather than waiting for the lock to go.
void QueryTest::lockedDatabaseIsReportedNotWaitedFor() {
    QFETCH(QString, engine);
    QFETCH(QString, message);
    QFETCH(QString, waitSql);
    QFETCH(QString, wait);
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    DataSet calls;
    // The setting belongs to a session, so it has to be asked through a connection that the
    // program itself opened; TestDatabase's own connection could have another value.
    if (!waitSql.isEmpty())
        QCOMPARE(DataSet(waitSql).query.displayText(0, 0), wait);
    {
        // The lock lives for this block. That the post comes back inside it shows that the wait
        // has an end, and the state afterwards shows that the typed address is still pending.
        const WriteLock lock(db);
        calls.query.edit();
        calls.query.setText(calls.column(address), typedAddress);
        QCOMPARE(attempt([&] { calls.query.post(); }), message);
        QCOMPARE(calls.query.state(), Query::State::Edit);
    }
    // The lock is gone now, and the same edit is stored without being typed again, so the failed
    // attempt cost the user nothing.
    calls.query.post();
    QCOMPARE(db.value(QStringLiteral("SELECT \"Адрес\" FROM Vse WHERE \"Код\" = 1")), typedAddress);
}

// A data source that cannot be opened: a file, or a server's database named by its URI.
void QueryTest::openFailures_data() {
    // An empty content means that no file is made at all, and an empty source means that the path
    // in the temporary folder is used, so each row sets just the part it is about.
    addEngineColumn();
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");
    engineRow(sqliteEngine, "a missing file is not created, and the message names it")
        << QByteArray() << QString() << QStringLiteral("unable to open database file");
    engineRow(sqliteEngine, "a file that is not a database is named")
        << QByteArray(4096, 'x') << QString() << QStringLiteral("file is not a database");
    // The address names a port on this machine where no server is expected, which gives a refusal
    // at once instead of a long wait for an answer.
    engineRow(postgresEngine, "a server that does not answer")
        << QByteArray() << QStringLiteral("postgresql://localhost:1/calls")
        << QStringLiteral(
               "port 1 failed: Connection refused\nIs the server running on that host and accepting "
               "TCP/IP connections?");
    engineRow(postgresEngine, "a database the server does not have")
        << QByteArray() << QStringLiteral("postgresql:///no_such_calls")
        << QStringLiteral("database \"no_such_calls\" does not exist");
}

// Opens a bare Connection rather than a DataSet, because a DataSet would open its own data source
// in the constructor.
void QueryTest::openFailures() {
    QFETCH(QString, engine);
    QFETCH(QByteArray, content);
    QFETCH(QString, source);
    QFETCH(QString, error);
    TestDatabase db(engine);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("calls.db"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Connection connection;
    connection.setConnectionString(QStringLiteral("Provider=Ambulog;Data Source=") +
                                   (source.isEmpty() ? path : source));
    connection.loaded({});
    const QString raised = attempt([&] { connection.open(); });
    // The server's text names the address it tried, which differs between machines.
    if (db.onServer())
        QVERIFY2(raised.endsWith(error), qPrintable(raised));
    else
        QCOMPARE(raised, path + QStringLiteral(": ") + error);
    QVERIFY(!connection.connected());
    // A file is there afterwards only if the test wrote it. SQLite creates a missing file when
    // opened in its default way, which would turn a mistyped path into an empty register.
    QCOMPARE(QFile::exists(path), !content.isEmpty());
}

// Each row: what goes wrong on the engine, what the user was doing, and what
// the error box says: what happened, what became of the save or delete, and
// what to do, and then, for the administrator, the engine's own text (its
// end: a server's names the address it tried).
void QueryTest::engineFaultIsToldInWords_data() {
    // The expected message has two parts: told is its beginning and engineText its end, with the
    // heading for the administrator between them. Whatever an engine puts in the middle, such as a
    // path or an address, is not compared.
    addEngineColumn();
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("engineText");
    // Starts and ends with a blank, because it stands between the sentence that says what happened
    // and the one that says what to do: locked + notSaved + retry reads as three sentences.
    const QString notSaved = QStringLiteral(" Запись не сохранена, введённые значения остаются на экране. ");
    const QString locked = QStringLiteral("База данных занята другим рабочим местом.");
    const QString retry = QStringLiteral("Повторите через несколько секунд.");
    const QString refused =
        QStringLiteral("База данных не приняла значения: их запрещает её правило.") + notSaved +
        QStringLiteral("Правило названо в тексте для администратора; исправьте значения и "
                       "повторите.");
    engineRow(sqliteEngine, "a save while another workstation's sqlite3 holds the file")
        << "shell lock"
        << "save" << locked + notSaved + retry << "database is locked.";
    engineRow(sqliteEngine, "a delete while another connection holds the file")
        << "write lock"
        << "delete" << locked + QStringLiteral(" Запись не удалена. ") + retry << "database is locked.";
    // A search changes nothing, so its message has no sentence about a save or a deletion: a
    // single blank joins what happened to the advice.
    engineRow(sqliteEngine, "a search while another connection holds the file")
        << "write lock"
        << "search" << locked + u' ' + retry << "database is locked.";
    engineRow(sqliteEngine, "a save to a file that may only be read")
        << "read-only file"
        << "save"
        << QStringLiteral("База данных открыта только для чтения, записать в неё нельзя.") + notSaved +
               QStringLiteral("Сообщите администратору: программе нужно право записи в базу данных.")
        << "attempt to write a readonly database.";
    // The file disappears while the query is open and a change is typed. The text begins with a
    // colon because the path in front of it differs from run to run.
    engineRow(sqliteEngine, "a save after the file was deleted")
        << "file gone"
        << "save"
        << QStringLiteral("Файл базы данных не найден или недоступен.") + notSaved +
               QStringLiteral("Проверьте, подключён ли диск или сетевая папка с базой данных, и сообщите "
                              "администратору.")
        << ": unable to open database file.";
    engineRow(sqliteEngine, "opening a file that is not a database")
        << "not a database"
        << "open"
        << QStringLiteral("Файл базы данных повреждён или не является базой данных. Сообщите администратору: "
                          "файл нужно восстановить из резервной копии.")
        << ": file is not a database.";
    engineRow(sqliteEngine, "a save the table's check refuses")
        << "check"
        << "save" << refused << "CHECK constraint failed: Пол: М или Ж.";
    engineRow(postgresEngine, "a save while another workstation locks the table")
        << "write lock"
        << "save" << locked + notSaved + retry << "canceling statement due to lock timeout.";
    // The server ends the session in the middle of a statement, so the failure comes from the link
    // and not from the statement, and the advice is about the network rather than about another
    // workstation.
    engineRow(postgresEngine, "a save whose connection the server ends while it waits for a lock")
        << "ended while waiting"
        << "save"
        << QStringLiteral("Не удалось соединиться с сервером базы данных.") + notSaved +
               QStringLiteral("Проверьте сеть и повторите; если соединения нет и дальше, сообщите "
                              "администратору.")
        << "server closed the connection unexpectedly\nThis probably means the server terminated "
           "abnormally before or while processing the request.";
    engineRow(postgresEngine, "a save that runs past the statement's time")
        << "slow trigger"
        << "save"
        << QStringLiteral("Сервер базы данных не успел выполнить действие.") + notSaved +
               QStringLiteral("Повторите позже; если это повторяется, сообщите администратору.")
        << "canceling statement due to statement timeout.";
    // The full stop after the question mark is not the server's: openFailures expects the same
    // words without it, so it is added when the text is put into the box.
    engineRow(postgresEngine, "opening a database on a server that does not answer")
        << "no server"
        << "open"
        << QStringLiteral("Не удалось соединиться с сервером базы данных. Проверьте сеть и повторите; если "
                          "соединения нет и дальше, сообщите администратору.")
        << "Is the server running on that host and accepting TCP/IP connections?.";
    engineRow(postgresEngine, "a save the table's check refuses")
        << "check"
        << "save" << refused << "new row for relation \"vse\" violates check constraint \"Пол: М или Ж\"";
}

// Prepares the fault, lets the program act and reads the boxes that it showed. Faults that must be
// there at the opening are prepared before the DataSet is made; locks and a removed file come
// later, since otherwise the opening would fail and the save would not be reached.
void QueryTest::engineFaultIsToldInWords() {
    QFETCH(QString, engine);
    QFETCH(QString, fault);
    QFETCH(QString, action);
    QFETCH(QString, told);
    QFETCH(QString, engineText);
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    // The calls were stored by the line above, and the file is then overwritten as a whole, so
    // that its first bytes are no longer those of a database.
    if (fault == u"not a database") {
        QFile file(db.path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    } else if (fault == u"no server") {
        setCallDatabasePath(QStringLiteral("postgresql://localhost:1/calls"));
    } else if (fault == u"slow trigger") {
        // The trigger sleeps for 60 seconds at an UPDATE, longer than the program's statement may
        // run, so the server cancels the save. It is set off by updates alone, and the save in
        // this test is one.
        db.exec(QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "PERFORM pg_sleep(60); RETURN new; END $$"));
        db.exec(
            QStringLiteral("CREATE TRIGGER slow BEFORE UPDATE ON Vse FOR EACH ROW EXECUTE FUNCTION slow()"));
    } else if (fault == u"read-only file") {
        // The program makes the change journal at its first open, which a read-only file would refuse.
        DataSet{};
        QVERIFY(QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const std::optional<PermissionsHold> permissions =
        fault == u"read-only file" ? std::make_optional<PermissionsHold>() : std::nullopt;
    // libpq words a link the server closes differently over TLS; the row expects a plain link's
    // words, whether or not the machine's clusters speak TLS.
    const std::optional<PlainLink> plainLink =
        fault == u"ended while waiting" ? std::make_optional<PlainLink>() : std::nullopt;
    // Has to exist before the DataSet is made, because for the action "open" the boxes appear
    // during that very construction.
    ErrorRecorder errors;
    std::optional<DataSet> calls;
    // Builds the DataSet inside the optional, so an error raised while opening is shown by
    // guarded() and does not end the test. For "open" this is the whole action, and the rest of
    // the test just reads the boxes.
    guarded([&] { calls.emplace(); });
    // A file that may only be read is named once when it opens.
    if (fault == u"read-only file")
        QVERIFY(errors.take().value(0).contains(QStringLiteral("открыт только для чтения")));
    if (action != u"open") {
        // Apart from the notice about a read-only file, which was taken just above, nothing may
        // have been shown yet; an earlier box would be mistaken for the answer to the action.
        QVERIFY2(errors.texts().isEmpty(), qPrintable(errors.last()));
        if (action == u"save") {
            calls->query.edit();
            calls->query.setText(calls->column(QStringLiteral("Пол")),
                                 fault == u"check" ? QStringLiteral("Q") : QStringLiteral("Ж"));
        }
        if (fault == u"file gone")
            QVERIFY(QFile::remove(db.path()));
        // The lock is taken once the rows are read and the value is typed, so that the save,
        // delete or search is the first to meet it. The optional keeps it to the end of this
        // block, past the action.
        const std::optional<ShellLock> shell =
            fault == u"shell lock" ? std::make_optional<ShellLock>(db.path()) : std::nullopt;
        const bool locked = fault == u"write lock" || fault == u"ended while waiting";
        const std::optional<WriteLock> lock = locked ? std::make_optional<WriteLock>(db) : std::nullopt;
        if (fault == u"ended while waiting")
            Connection::setWaitingHook(endSessionsWaitingForALock);
        // The hook is static and would outlast this row. The guard removes it even when a check
        // leaves the block early, and as it is made after the lock it goes before the lock is
        // released.
        const auto unhook = qScopeGuard([] { Connection::setWaitingHook(nullptr); });
        guarded([&] {
            if (action == u"save")
                calls->query.post();
            else if (action == u"delete")
                calls->query.remove();
            else
                searchCalls(calls->query, QString());
        });
    }
    // Opening, each component that opens the database says it.
    QVERIFY(!errors.texts().isEmpty());
    const QString lead = told + QStringLiteral("\n\nДля администратора: ");
    // An opening may show more than one box, and each has to carry the whole message; the check
    // before the loop makes sure that there was one at all.
    for (const QString& shown : errors.texts()) {
        QVERIFY2(shown.startsWith(lead), qPrintable(shown));
        QVERIFY2(shown.endsWith(engineText), qPrintable(shown));
    }
    // The message promised that the typed values stay on the screen, and that holds only while the
    // query is still in edit mode.
    if (action == u"save")
        QCOMPARE(calls->query.state(), Query::State::Edit);
}

void QueryTest::sortOrder_data() {
    // The lists are given as stored values on one side and display texts on the other, so dates
    // appear as 1950-01-31 in the first and as 31.01.1950 in the second. A stored "<null>" means
    // no value and is shown as an empty text.
    addEngineColumn();
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("shown");
    for (const QString& engine : engines) {
        const QString none = QStringLiteral("<null>");
        // With ё read as е and the case ignored, the names compare as абрамов, егоров, ежиков,
        // елкин, ершов, яковлев, which is the expected order. By plain code points Ёлкин would
        // stand before абрамов and ёжиков after Яковлев. The missing name and the empty one count
        // as equal and come first.
        engineRow(engine, "names in Russian order, case and ё ignored, empty first")
            << QStringLiteral("ФИО пациента")
            << QStringList{QStringLiteral("Яковлев"), QStringLiteral("ёжиков"),
                           QStringLiteral("Егоров"),  none,
                           QStringLiteral("Ершов"),   QStringLiteral("абрамов"),
                           QStringLiteral("Ёлкин"),   QString()}
            << QStringList{QString(),
                           QString(),
                           QStringLiteral("абрамов"),
                           QStringLiteral("Егоров"),
                           QStringLiteral("ёжиков"),
                           QStringLiteral("Ёлкин"),
                           QStringLiteral("Ершов"),
                           QStringLiteral("Яковлев")};
        engineRow(engine, "equal names keep their order")
            << QStringLiteral("ФИО пациента")
            << QStringList{QStringLiteral("Иванов"), QStringLiteral("ИВАНОВ"), QStringLiteral("иванов")}
            << QStringList{QStringLiteral("Иванов"), QStringLiteral("ИВАНОВ"), QStringLiteral("иванов")};
        engineRow(engine, "a name before its longer namesakes")
            << QStringLiteral("ФИО пациента")
            << QStringList{QStringLiteral("Иванова Анна"), QStringLiteral("Иванов Иван"),
                           QStringLiteral("Иванов")}
            << QStringList{QStringLiteral("Иванов"), QStringLiteral("Иванов Иван"),
                           QStringLiteral("Иванова Анна")};
        // The first twenty letters or so are alike, so a sort that looked just at the start of the
        // text would leave these as they were stored. The two spellings of ёлка tie and keep their
        // stored order, and Ель follows them because к comes before ь.
        engineRow(engine, "long names that differ late, upper case among them, keep the same order")
            << QStringLiteral("ФИО пациента")
            << QStringList{QStringLiteral("Константинопольская Ель"),
                           QStringLiteral("КОНСТАНТИНОПОЛЬСКАЯ ЁЛКА"),
                           QStringLiteral("константинопольская елка"), QStringLiteral("Константинопольская")}
            << QStringList{QStringLiteral("Константинопольская"), QStringLiteral("КОНСТАНТИНОПОЛЬСКАЯ ЁЛКА"),
                           QStringLiteral("константинопольская елка"),
                           QStringLiteral("Константинопольская Ель")};
        // The order must come from the stored form: by the texts shown, 01.12.1990 would stand
        // before 15.02.1990 and 31.01.1950.
        engineRow(engine, "birth dates by age, unknown first")
            << QStringLiteral("Дата рождения")
            << QStringList{QStringLiteral("1990-12-01"), none, QStringLiteral("1950-01-31"),
                           QStringLiteral("1990-02-15")}
            << QStringList{QString(), QStringLiteral("31.01.1950"), QStringLiteral("15.02.1990"),
                           QStringLiteral("01.12.1990")};
        // Compared as text, the numbers would come out as 10, 100, 9.
        engineRow(engine, "brigade numbers as numbers")
            << QStringLiteral("Номер бригады")
            << QStringList{QStringLiteral("10"), QStringLiteral("9"), none, QStringLiteral("100")}
            << QStringList{QString(), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("100")};
        // Folding covers the Russian letters and leaves the others where their code points put
        // them: Ѐ (U+0400) lies before А (U+0410), and ђ (U+0452) lies after я (U+044F). The row
        // of eight я stands before the same eight followed by one more letter, whatever the case.
        engineRow(engine, "letters of other alphabets keep their place around the Cyrillic ones")
            << QStringLiteral("ФИО пациента")
            << QStringList{QStringLiteral("ђак"),  QStringLiteral("Ѐлка"),    QStringLiteral("Zeta"),
                           QStringLiteral("ёлка"), QStringLiteral("école"),   QStringLiteral("ЯЯЯЯЯЯЯЯa"),
                           QStringLiteral("Абв"),  QStringLiteral("яяяяяяяя")}
            << QStringList{QStringLiteral("Zeta"),      QStringLiteral("école"), QStringLiteral("Ѐлка"),
                           QStringLiteral("Абв"),       QStringLiteral("ёлка"),  QStringLiteral("яяяяяяяя"),
                           QStringLiteral("ЯЯЯЯЯЯЯЯa"), QStringLiteral("ђак")};
        engineRow(engine, "negative brigade numbers before the others")
            << QStringLiteral("Номер бригады")
            << QStringList{QStringLiteral("5"), QStringLiteral("-12"), QStringLiteral("0"),
                           QStringLiteral("-3")}
            << QStringList{QStringLiteral("-12"), QStringLiteral("-3"), QStringLiteral("0"),
                           QStringLiteral("5")};
    }
}

void QueryTest::sortOrder() {
    QFETCH(QString, column);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);
    QFETCH(QString, engine);
    TestDatabase db(engine);
    // The calls are added one at a time, so their codes follow the list; ties are expected in this
    // order.
    for (const QString& value : stored)
        db.addCall({{column, value == u"<null>" ? QVariant() : QVariant(value)}});
    DataSet calls;
    calls.query.sort(u'[' + column + u']');
    QCOMPARE(calls.shown(column), shown);
    // Sorting by the same column again must give the same order: it neither turns the order round
    // nor moves tied rows.
    calls.query.sort(u'[' + column + u']');
    QCOMPARE(calls.shown(column), shown);
}

// Sorting moves rows about, but the record the user stands on stays the current one. Opening the
// query again, as a search does, goes back to the order in which the rows were read.
void QueryTest::sortKeepsCurrentRecordAndReopenForgetsOrder() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    DataSet calls;
    calls.query.moveTo(2);
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    const QStringList sorted = {QStringLiteral("Кардиологическая"), QStringLiteral("Линейная"),
                                QStringLiteral("Педиатрическая")};
    QCOMPARE(calls.shown(QStringLiteral("Специализация бригады")), sorted);
    QCOMPARE(calls.query.text(calls.column(QStringLiteral("Специализация бригады"))), sorted[2]);
    // An empty search text finds all three calls here, so the rows are the same as before and the
    // only difference is the forgotten sort.
    searchCalls(calls.query, QString());
    QCOMPARE(calls.shown(QStringLiteral("Специализация бригады")), threeCalls);
}

// An order once worked out may be used again, so this makes sure that it is not used after the
// rows have changed. The first call moves from the front to the end when its address becomes "ул.
// Ясная".
void QueryTest::sortAgainSeesStoredChanges() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    DataSet calls;
    calls.query.sort(QStringLiteral("[Адрес]"));
    calls.query.edit();
    calls.query.setText(calls.column(address), QStringLiteral("ул. Ясная"));
    calls.query.post();
    calls.query.sort(QStringLiteral("[Адрес]"));
    QCOMPARE(calls.shown(address), QStringList({"ул. Ленина, д. 2", "ул. Ленина, д. 3", "ул. Ясная"}));
    // The current record is still the call that was edited, since sorting keeps it, so this
    // removes "ул. Ясная". An order kept from before would bring the deleted row back in the sort
    // by address below.
    calls.query.remove();
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    calls.query.sort(QStringLiteral("[Адрес]"));
    QCOMPARE(calls.shown(address), QStringList({"ул. Ленина, д. 2", "ул. Ленина, д. 3"}));
}

// Orders are kept per column while the rows stay as they are, so ties keep
// the order they had when the column was first sorted.
void QueryTest::sortChosenAgainShowsItsFirstOrder() {
    // The brigade numbers 1 to 4 tell the four calls apart. The calls 2 and 4 share one sex, and 2
    // and 3 share one specialization, so both columns have ties whose order shows which earlier
    // order they came from.
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Кардиологическая"),
                 QStringLiteral("Кардиологическая"), QStringLiteral("Линейная")});
    DataSet calls;
    const QString number = QStringLiteral("Номер бригады");
    const QStringList bySex = {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("1"),
                               QStringLiteral("3")};
    // Sorted from the order 2, 4, 1, 3, the calls with Кардиологическая stay as 2, 3 and those
    // with Линейная as 4, 1. The pair 4, 1 shows that ties follow the order on the screen and not
    // the order of reading.
    const QStringList bySpecialization = {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                          QStringLiteral("1")};
    calls.query.sort(QStringLiteral("[Пол]"));
    QCOMPARE(calls.shown(number), bySex);
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    QCOMPARE(calls.shown(number), bySpecialization);
    // A new stable sort from 2, 3, 4, 1 would give 2, 4, 3, 1. The expected 2, 4, 1, 3 is the
    // order from the first sort by this column, so it has to be kept and not worked out again.
    calls.query.sort(QStringLiteral("[Пол]"));
    QCOMPARE(calls.shown(number), bySex);
    calls.query.sort(QStringLiteral("[Пол]"));
    QCOMPARE(calls.shown(number), bySex);
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    QCOMPARE(calls.shown(number), bySpecialization);
}

void QueryTest::storedRowsReadBackWhole_data() {
    // Each cell's length in bytes; -1 for no value.
    QTest::addColumn<QList<int>>("cells");
    // Whether the row is the first the store takes, with no short row before it.
    QTest::addColumn<bool>("first");
    // Whether the columns' dictionaries have given up, so that the row keeps its cells whole.
    QTest::addColumn<bool>("whole");
    // Each length is tried with the dictionaries still in use and after they have given up,
    // because the row is then stored in another way.
    for (const bool whole : {false, true}) {
        const char* kept = whole ? ", cells kept whole" : "";
        QTest::addRow("a short row with an empty cell%s", kept) << QList<int>{3, 0, 12} << false << whole;
        QTest::addRow("a row whose first cell has no value%s", kept)
            << QList<int>{-1, 5, 7} << false << whole;
        // The cells add up to 8,190 bytes here and to 8,191 in the next row, so the two stand on
        // either side of the length where a row's cell ends need more room.
        QTest::addRow("a row just short of four-byte cell ends%s", kept)
            << QList<int>{8000, 190, 0} << false << whole;
        QTest::addRow("a row just long enough for four-byte cell ends%s", kept)
            << QList<int>{8000, 191, -1} << false << whole;
        QTest::addRow("a row of 200 KB, larger than the next block would be%s", kept)
            << QList<int>{100000, 100000, 1} << false << whole;
        // 3 << 20 is 3,145,728 bytes in a single cell. The cell without a value at the end shows
        // that "no value" is still told from an empty text in such a row.
        QTest::addRow("a row of 3 MB, in a block of its own%s", kept)
            << QList<int>{3 << 20, 1, -1} << false << whole;
    }
    // There is no variant with cells kept whole, because that one fills the store with 5,000 rows
    // beforehand and this row has to be the first.
    QTest::newRow("a row of 3 MB that the store takes first") << QList<int>{3 << 20, 1, -1} << true << false;
}

// A row, between two short ones or the first the store takes, keeps every
// cell, its value or none, and the storage class it was read with, whatever
// the row's length.
void QueryTest::storedRowsReadBackWhole() {
    QFETCH(QList<int>, cells);
    QFETCH(bool, first);
    QFETCH(bool, whole);
    const Storage classes[] = {Storage::Integer, Storage::Blob, Storage::Real};
    std::vector<std::string> texts;
    std::vector<Cell> row;
    // The texts are completed before any cell is made from them: a growing vector moves its
    // strings, and a cell that refers to one would be left pointing at freed memory. A length of
    // -1 gives an empty text here, which the loop below replaces by no value.
    for (int i = 0; i < cells.size(); ++i)
        texts.push_back(std::string(std::size_t(std::max(cells[i], 0)), char('a' + i)));
    for (int i = 0; i < cells.size(); ++i)
        row.push_back(cells[i] < 0 ? Cell() : Cell(texts[std::size_t(i)]));
    const std::string one = "1";
    const std::vector<Cell> shortRow = {one, std::nullopt, one};
    RowStore store(3);
    // Every row brings three values not seen before, and 5,000 such rows go past the 4,096 of the
    // dictionaries' trial, after which the cells are kept whole.
    for (int i = 0; whole && i < 5000; ++i) {
        const std::string distinct = std::to_string(i);
        const Cell cells[] = {distinct, distinct, distinct};
        store.add(cells, classes);
    }
    // The null pointer stands for "no row before" and keeps the check for it from running further
    // down.
    const RowStore::Row before = first ? nullptr : store.add(shortRow.data(), classes);
    const RowStore::Row added = store.add(row.data(), classes);
    const RowStore::Row after = store.add(shortRow.data(), classes);
    // All rows are checked after the last has been added, so a later row that wrote over an
    // earlier one, or moved it, would be noticed. The storage class is compared only where there
    // is a value.
    const auto check = [&](RowStore::Row stored, const std::vector<Cell>& expected) {
        for (int column = 0; column < 3; ++column) {
            QCOMPARE(store.cell(stored, column), expected[std::size_t(column)]);
            if (expected[std::size_t(column)])
                QCOMPARE(store.storage(stored, column), classes[column]);
        }
    };
    if (before)
        check(before, shortRow);
    check(added, row);
    check(after, shortRow);
}

void QueryTest::largeSortsMatchAPlainStableSort_data() {
    // Each kind of values is sorted twice, once from the order of reading and once from a shuffled
    // one, since tied rows have to keep the order shown and not the order in the store. The counts
    // are chosen so that a kind reaches its case: 6,000 distinct texts, for instance, run past the
    // 4,096 rows of the dictionary's trial.
    QTest::addColumn<QString>("values");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("shuffled");
    QTest::addColumn<int>("count");
    const int text = int(FieldType::Text);
    for (const bool shuffled : {false, true}) {
        const char* shown = shuffled ? ", shown in the order of an earlier sort" : ", shown as read";
        QTest::addRow("names repeated hundreds of times, case and ё mixed%s", shown)
            << "names" << text << shuffled << 4000;
        QTest::addRow("names repeated thousands of times%s", shown) << "names" << text << shuffled << 100000;
        QTest::addRow("texts alike for their first 300 bytes%s", shown)
            << "long starts" << text << shuffled << 4000;
        QTest::addRow("distinct texts with a few long ones repeated%s", shown)
            << "few ties" << text << shuffled << 4000;
        QTest::addRow("distinct texts past the store's dictionary trial, kept whole in later rows%s", shown)
            << "few ties" << text << shuffled << 6000;
        QTest::addRow("dates, compared byte by byte%s", shown)
            << "dates" << int(FieldType::Date) << shuffled << 4000;
        QTest::addRow("numbers, negative ones and text that is no number%s", shown)
            << "numbers" << int(FieldType::Integer) << shuffled << 4000;
        // One value in fifty is missing, so 90,000 rows carry about 88,200 numbers. Filling the
        // dictionary takes 4,032 + 65,535 = 69,567 of them, which leaves plenty that are drawn
        // from a dictionary already full.
        QTest::addRow("numbers filling a dictionary to the most values two bytes number%s", shown)
            << "full dictionary" << int(FieldType::Integer) << shuffled << 90000;
        // About 245,000 draws from 70,000 numbers make three or four of each and leave few out, so
        // more than 65,536 different ones are reached.
        QTest::addRow("numbers repeated a few times each, past the values two bytes number%s", shown)
            << "past two bytes" << int(FieldType::Integer) << shuffled << 250000;
    }
}

// Thousands of rows, enough for ranges that are sorted a byte at a time and
// for both ways of reading tied rows, come out as a plain stable sort by the
// whole folded text (or number) puts them.
void QueryTest::largeSortsMatchAPlainStableSort() {
    QFETCH(QString, values);
    QFETCH(int, type);
    QFETCH(bool, shuffled);
    QFETCH(int, count);
    // The seed is fixed, and the standard defines the sequence this generator gives, so a failure
    // comes back with the same values at the next run.
    std::mt19937 random(20261215);
    // A plain remainder is used because the standard's distributions may give different numbers
    // with another library; the slight unevenness does not matter here.
    const auto pick = [&](int count) { return int(random() % unsigned(count)); };
    // Several names are equal once case and ё are ignored, such as the three spellings of Фёдоров
    // Пётр, so the sort meets both large groups of ties and names that differ only at their end.
    const std::vector<std::string> names = {"Иванов Иван Иванович",
                                            "ИВАНОВ ИВАН ИВАНОВИЧ",
                                            "Иванова Анна",
                                            "Фёдоров Пётр",
                                            "Федоров Петр",
                                            "федоров петр",
                                            "Константинопольская Ёлка",
                                            "Константинопольская Елка Ивановна",
                                            "Zeta",
                                            "Иванов",
                                            "ёж",
                                            "Еж"};
    // Longer than what a sort can take in at one look, so texts that begin with it have to be told
    // apart by what follows after 300 equal bytes.
    const std::string start(300, 'x');
    // A full dictionary's first 4,096 values repeat, so that it keeps on past
    // its trial; every number up to the most it holds follows, then any of them.
    constexpr int mostValues = 65535;
    int taken = 0;
    // The first 4,096 calls give 0 to 63 over and over. Call number 4,096, counted from 0, gives
    // 4096 - 4032 = 64, and from there the values rise by one up to 65,534, which makes 65,535
    // different ones; after that any of them may come. Subtracting 30,000 puts negative numbers
    // among them.
    const auto fullDictionaryValue = [&] {
        const int value = taken < 4096                ? taken % 64
                          : taken - 4032 < mostValues ? taken - 4032
                                                      : pick(mostValues);
        ++taken;
        return std::to_string(value - 30000);
    };
    std::vector<std::optional<std::string>> cells;
    for (int i = 0; i < count; ++i) {
        if (values == u"full dictionary") {
            cells.push_back(pick(50) ? std::optional<std::string>(fullDictionaryValue()) : std::nullopt);
            continue;
        }
        if (values == u"past two bytes") {
            cells.push_back(pick(50) ? std::optional<std::string>(std::to_string(pick(70000) - 35000))
                                     : std::nullopt);
            continue;
        }
        // One cell in fifty is empty, about half of these with no value and half with an empty
        // text. The two have to sort as equals, so their order among themselves must stay as
        // shown.
        if (pick(50) == 0) {
            cells.push_back(pick(2) ? std::optional<std::string>() : std::string());
            continue;
        }
        if (values == u"names")
            cells.push_back(names[std::size_t(pick(int(names.size())))]);
        else if (values == u"long starts")
            cells.push_back(start + (pick(3) ? std::string(1, char('a' + pick(3))) : std::string()));
        else if (values == u"few ties")
            cells.push_back(pick(40) ? std::to_string(random()) : start + std::to_string(pick(3)));
        else if (values == u"dates")
            cells.push_back(std::to_string(1930 + pick(90)) + "-0" + std::to_string(1 + pick(9)) + "-1" +
                            std::to_string(pick(10)));
        else
            cells.push_back(pick(20) ? std::to_string(pick(2000) - 1000) : std::string("нет"));
    }
    // The first column holds the row's position and makes every row different; the second holds
    // the value that is sorted.
    RowStore store(2);
    std::vector<RowStore::Row> rows;
    std::vector<std::size_t> row; // each row's value, by position in rows
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string number = std::to_string(i);
        const Cell stored[] = {number, cells[i] ? Cell(*cells[i]) : Cell()};
        rows.push_back(store.add(stored));
        row.push_back(i);
    }
    // Makes sure that the data reached the case it was made for: the dictionary is still in use
    // and has one entry more than there are different numbers. Without this the sort could pass
    // without having tried a full dictionary.
    if (values == u"full dictionary")
        QCOMPARE(store.dictionary(1) ? store.dictionary(1)->size() : 0, std::size_t(mostValues) + 1);
    if (values == u"past two bytes")
        QVERIFY(store.dictionary(1) && store.dictionary(1)->size() > 0x10000);
    // Imitates rows already put in another order by an earlier sort. The handles and the list of
    // positions are rearranged alike: if positions starts with 7, the first row shown is the one
    // added eighth, and row[0] is 7, so that cells[row[0]] is still its value.
    if (shuffled) {
        std::vector<std::size_t> positions(rows.size());
        std::iota(positions.begin(), positions.end(), 0);
        std::shuffle(positions.begin(), positions.end(), random);
        std::vector<RowStore::Row> shownRows;
        for (const std::size_t position : positions)
            shownRows.push_back(rows[position]);
        rows = shownRows;
        row = positions;
    }

    // Russian alphabetical order, worked out without the program's folding:
    // lower case, ё as е, then the text's code points in order.
    const auto folded = [](const std::string& value) {
        // Comparing code points instead of QString's own units keeps the order right for
        // characters beyond U+FFFF, and replacing ё after lowering the case covers Ё as well.
        return QString::fromStdString(value).toLower().replace(u'ё', u'е').toStdU32String();
    };
    // std::from_chars leaves the number untouched when the text does not begin with one, so "нет"
    // counts as 0 and ties with a real 0.
    const auto number = [](const std::string& value) {
        long long parsed = 0;
        std::from_chars(value.data(), value.data() + value.size(), parsed);
        return parsed;
    };
    const FieldType fieldType = FieldType(type);
    std::vector<std::size_t> expected(rows.size());
    std::iota(expected.begin(), expected.end(), 0);
    // No value and an empty text are made alike first; either comes before any other value, and
    // two of them are equal. Dates need no parsing, because their parts have fixed widths with the
    // year in front, so the order of the bytes is the order of the days.
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
        const std::string left = cells[row[a]].value_or("");
        const std::string right = cells[row[b]].value_or("");
        if (left.empty() || right.empty())
            return left.empty() && !right.empty();
        if (fieldType == FieldType::Integer)
            return number(left) < number(right);
        return fieldType == FieldType::Text ? folded(left) < folded(right) : left < right;
    });
    // The sort is called without a query, so the field is made by hand: index 1 is the value's
    // column in the store, and the type picks the way of comparing.
    Field field;
    field.index = 1;
    field.type = fieldType;
    const std::vector<RowStore::Row> sorted = sortedOrder(field, rows, store);
    QCOMPARE(sorted.size(), rows.size());
    // Compares the rows themselves and not their values, so two tied rows that changed places are
    // found even though they would look the same on the screen.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        QVERIFY2(sorted[i] == rows[expected[i]], qPrintable(QStringLiteral("row %1 of the order").arg(i)));
}

// Rows enough to fill blocks of their own: each row's filler is its own, so
// that the rows keep it whole rather than once for all.
const QString rowsWithFiller =
    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                   "SELECT i, printf('%.200c', 'x') || i AS filler FROM n");

// A search closes the register's query and opens it again: the new rows go
// into the memory of the rows they replace, and whatever they leave stays
// kept for the next search until none has come for a while.
void QueryTest::reopenTakesTheClosedRowsMemory() {
    // The 20,000 rows carry at least 200 bytes of filler each, about 4 MB together, which is why
    // more than 2,000,000 bytes are expected once they are closed.
    const TestDatabase db;
    DataSet rows(rowsWithFiller);
    // Lets go of what earlier tests left behind, so that the figures below come from this query
    // alone.
    releaseKeptMemory();
    rows.query.close();
    QVERIFY(keptMemoryBytes() > std::size_t(2'000'000));
    rows.query.open();
    // The same rows were read again to the end and took everything that had been kept, so nothing
    // is left over.
    QCOMPARE(keptMemoryBytes(), std::size_t(0));
    QCOMPARE(rows.query.recordCount(), 20000);
    QCOMPARE(rows.shown(QStringLiteral("i")).last(), QStringLiteral("20000"));
    QCOMPARE(rows.query.displayText(19999, 1), QString(200, u'x') + QStringLiteral("20000"));
    rows.query.close();
    const std::size_t kept = keptMemoryBytes();
    QVERIFY(kept > std::size_t(2'000'000));
    // Handling the events straight away must not free the memory: its wait of 500 ms has only just
    // begun, and a search usually opens the query again at this point.
    QCoreApplication::processEvents();
    QCOMPARE(keptMemoryBytes(), kept);
    // Gives the release up to ten waits, 5 seconds, so that a slow machine does not fail the test;
    // it goes on as soon as the figure is 0.
    QTRY_COMPARE_WITH_TIMEOUT(keptMemoryBytes(), std::size_t(0), 10 * int(keptMemoryWait.count()));
}

// A read in progress keeps the memory its rows have yet to fill, whatever
// other queries do meanwhile; once it ends, what it left goes after the wait.
void QueryTest::aReadInProgressHoldsTheKeptMemory() {
    // The reading is stopped after its first slice, when part of the kept memory is used and the
    // rest is still to be filled. Letting that rest go would mean asking the system for it again
    // at the next slice.
    const TestDatabase db;
    DataSet rows(rowsWithFiller);
    releaseKeptMemory();
    rows.query.close();
    // Has to be set while the query is closed: the opening decides whether the rows come at once
    // or in slices.
    rows.query.setReadsInSlices(true);
    rows.query.open();
    QVERIFY(rows.query.readingRows());
    const std::size_t kept = keptMemoryBytes();
    QVERIFY(kept > std::size_t(1'000'000));
    // A result with no rows takes no memory of its own, and its closing does not end the hold.
    DataSet(QStringLiteral("SELECT 1 WHERE 0"));
    // Instead of waiting and hoping that nothing happens, the timers are made to fire now, so a
    // release that had been planned by mistake would show at once.
    fireWaitingTimers();
    QCOMPARE(keptMemoryBytes(), kept);
    rows.query.finishReading();
    QCOMPARE(rows.query.recordCount(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(keptMemoryBytes(), std::size_t(0), 10 * int(keptMemoryWait.count()));
}

// The server hands a result over in batches through a cursor; two and a half
// batches' worth reach the batch after a full one and a short last one.
void QueryTest::everyRowOfALargeResultIsRead() {
    QFETCH(QString, engine);
    const TestDatabase db(engine);
    // Two and a half batches come to 25,000, so a batch is 10,000 rows: two full ones and a last
    // one of 5,000.
    const int count = 25000;
    DataSet rows(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "SELECT i FROM n")
            .arg(count));
    // The whole list is compared in order, so a row lost or repeated where two batches meet is
    // found, and not merely a wrong total.
    QStringList expected;
    for (int i = 1; i <= count; ++i)
        expected << QString::number(i);
    QCOMPARE(rows.shown(QStringLiteral("i")), expected);
}

void QueryTest::rowsReadInSlicesAreOneSnapshot_data() {
    // The column end names what brings the reading to its end, and rows tells how many rows are
    // shown afterwards: 12,000 when the rest is read first, one more with a new call, 10 for the
    // narrower search and 0 after closing.
    addEngineColumn();
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("rows");
    // A file's journal mode; none on a server.
    QTest::addColumn<QString>("journal");
    const int calls = 12000;
    for (const QString& engine : engines) {
        const QString journal = engine == sqliteEngine ? QStringLiteral("wal") : QString();
        engineRow(engine, "read slice after slice") << QStringLiteral("slices") << calls << journal;
        engineRow(engine, "a sort reads every row first") << QStringLiteral("sort") << calls << journal;
        engineRow(engine, "a save reads every row first") << QStringLiteral("save") << calls << journal;
        engineRow(engine, "a new call comes after every row")
            << QStringLiteral("insert") << calls + 1 << journal;
        engineRow(engine, "another statement on the connection")
            << QStringLiteral("statement") << calls << journal;
        engineRow(engine, "a search ends the reading") << QStringLiteral("search") << 10 << journal;
        engineRow(engine, "closing ends the reading") << QStringLiteral("close") << 0 << journal;
    }
    engineRow(sqliteEngine, "a file with the rollback journal is locked while it is read")
        << QStringLiteral("slices") << calls << QStringLiteral("delete");
    engineRow(sqliteEngine, "a file with the rollback journal is free once the reading is closed")
        << QStringLiteral("close") << 0 << QStringLiteral("delete");
}

// A query that reads in slices shows its first rows at once. The rest are
// those of the moment it opened: another workstation's change made meanwhile
// is not among them, and no row comes twice. The change itself goes in at
// once, as neither a server nor a file in WAL mode (as the program's files
// are made) makes a writer wait for a reader; a file with the rollback
// journal (on a network share) is locked until the reading ends. Whatever
// needs every row reads the rest first; a search or closing ends the reading.
void QueryTest::rowsReadInSlicesAreOneSnapshot() {
    // The order of steps matters: the calls are stored, the query shows its first slice, another
    // connection tries to change call 11,000, and then the reading ends in the way the row names.
    // Call 11,000 lies well past the first slice, so it is still unread when the change comes.
    QFETCH(QString, engine);
    QFETCH(QString, end);
    QFETCH(int, rows);
    QFETCH(QString, journal);
    const TestDatabase db(engine);
    if (!journal.isEmpty())
        QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode = ") + journal), journal);
    // The codes and the addresses run together, code 11000 with addr11000, so a row's address
    // tells whether it is the original one.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
                           "INSERT INTO Vse (\"Адрес\") SELECT 'addr' || i FROM n"));
    DataSet calls(QStringLiteral("SELECT * FROM Vse"), false);
    calls.query.setReadsInSlices(true);
    calls.query.open();
    // Fewer rows than 12,000 and a reading still under way show that the opening returned early;
    // at least one slice must be there, with the first row current, so that the user has something
    // to look at.
    QVERIFY(calls.query.readingRows());
    QVERIFY(calls.query.recordCount() >= Query::firstSliceRows);
    QVERIFY(calls.query.recordCount() < 12000);
    QCOMPARE(calls.query.currentRow(), 0);

    // Another workstation's save that waits for nothing: a file's connection
    // with no busy timeout, and on a server every lock taken without waiting.
    const QString update = QStringLiteral("UPDATE Vse SET \"Адрес\" = 'changed' WHERE \"Код\" = 11000");
    const QString change =
        db.onServer() ? QStringLiteral("DO $$ BEGIN LOCK TABLE Vse IN ROW EXCLUSIVE MODE NOWAIT; "
                                       "PERFORM FROM Vse WHERE \"Код\" = 11000 FOR UPDATE NOWAIT; %1; END $$")
                            .arg(update)
                      : update;
    // An empty text means that the change went in at once. From here on the table holds 'changed'
    // for call 11,000 unless the file uses the rollback journal, where the writer is turned away.
    QCOMPARE(db.refusal(change), journal == u"delete" ? QStringLiteral("database is locked") : QString());

    if (end == u"slices") {
        // A read until a moment already past takes one check's worth of rows, so the
        // rows decide, not the machine's speed: the rows read are shown once there
        // are enough of them, and that is well before the last row.
        const auto past = std::chrono::steady_clock::time_point::min();
        const int first = calls.query.recordCount();
        // The signal carries the first and last index of the rows about to be added, so the spy
        // tells both when rows were announced and which ones.
        QSignalSpy shown(&calls.query, &Query::rowsAboutToBeAppended);
        QTRY_VERIFY((calls.query.readMore(past), !shown.isEmpty()));
        QVERIFY(calls.query.readingRows());
        QCOMPARE(shown.first().at(0).toInt(), first);
        // The announcement waits until the rows read since the first slice are at least as many as
        // those already shown, so the grid is not made to grow for every few rows.
        QVERIFY(shown.first().at(1).toInt() + 1 >= 2 * first);
        while (calls.query.readMore(past)) {
        }
        // The rest is announced in a single go at the end, and it begins right after the last row
        // announced before, so no index is left out or given twice.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.last().at(0).toInt(), shown.first().at(1).toInt() + 1);
    } else if (end == u"sort") {
        // A sort over a part of the rows would give a wrong order, so it has to read the rest
        // before it begins; the same holds for the place of a new call after the last one.
        calls.query.sort(QStringLiteral("[Код]"));
    } else if (end == u"save") {
        calls.query.edit();
        calls.query.setText(calls.column(address), typedAddress);
        calls.query.post();
    } else if (end == u"insert") {
        calls.query.append();
        calls.query.setText(calls.column(address), typedAddress);
        calls.query.post();
    } else if (end == u"statement") {
        // Every statement and every write on a connection opens it first.
        calls.connection.open();
    } else if (end == u"search") {
        // Asks for the first ten codes only; the rows still unread belong to the old question and
        // are dropped.
        calls.query.reopen(QStringLiteral("SELECT * FROM Vse WHERE \"Код\" <= 10"), {});
    } else {
        calls.query.close();
    }
    QVERIFY(!calls.query.readingRows());
    QCOMPARE(calls.query.recordCount(), rows);
    QStringList codes;
    for (int row = 0; row < calls.query.recordCount(); ++row)
        codes << calls.query.displayText(row, calls.column(QStringLiteral("Код")));
    // A set keeps one of each code, so its size equals the number of rows only if no call was read
    // twice.
    QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), rows);
    // The display row 10999 is call 11,000, since rows count from 0. It still has the address from
    // the moment of opening, although the other connection may have changed it before this row was
    // read.
    if (rows >= 11000)
        QCOMPARE(calls.query.displayText(10999, calls.column(address)), QStringLiteral("addr11000"));
    // With the reading over, the same change goes through in all the cases, also for the file that
    // was locked before: the finished query holds nothing back.
    QCOMPARE(db.refusal(change), QString());
}

void QueryTest::search_data() {
    // The calls found are expected in the order they were stored, which is the order of the list
    // all. The test adds one more call without any specialization, and no row expects it.
    addEngineColumn();
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    for (const QString& engine : engines) {
        const QStringList all = {QStringLiteral("Кардиологическая"),
                                 QStringLiteral("кардиохирургическая"),
                                 QStringLiteral("Линейная"),
                                 QStringLiteral("О'Нил"),
                                 QStringLiteral("100% надёжная"),
                                 QStringLiteral("Ёлочная"),
                                 QString()};
        engineRow(engine, "a prefix finds Cyrillic in any case")
            << QStringLiteral("КАРД") << QStringList{all[0], all[1]};
        // The pattern is then a lone percent sign, which matches an empty specialization, the last
        // in the list, but not a missing one, because LIKE gives NULL for NULL.
        engineRow(engine, "an empty text finds every call with a specialization") << QString() << all;
        engineRow(engine, "the text must begin the specialization") << QStringLiteral("ная") << QStringList{};
        // The text is followed by a percent sign of its own, so this becomes a search for ная at
        // any place; it finds Линейная, 100% надёжная and Ёлочная.
        engineRow(engine, "a percent sign typed stays a wildcard")
            << QStringLiteral("%ная") << QStringList{all[2], all[4], all[5]};
        engineRow(engine, "an underscore typed matches one letter")
            << QStringLiteral("_инейная") << QStringList{all[2]};
        engineRow(engine, "an apostrophe is just a character")
            << QStringLiteral("о'н") << QStringList{all[3]};
        engineRow(engine, "a quote that would end an SQL string is just a character")
            << QStringLiteral("x' OR '1'='1") << QStringList{};
        engineRow(engine, "Ё matches ё") << QStringLiteral("ёл") << QStringList{all[5]};
        // The word does occur in кардиохирургическая, but not at its beginning, so nothing is
        // found.
        engineRow(engine, "no match leaves no rows") << QStringLiteral("Хирург") << QStringList{};
    }
}

void QueryTest::search() {
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    QFETCH(QString, engine);
    TestDatabase db(engine);
    db.addCalls({QStringLiteral("Кардиологическая"), QStringLiteral("кардиохирургическая"),
                 QStringLiteral("Линейная"), QStringLiteral("О'Нил"), QStringLiteral("100% надёжная"),
                 QStringLiteral("Ёлочная"), QString()});
    db.addCall({{address, QStringLiteral("без специализации")}});
    DataSet calls;
    searchCalls(calls.query, text);
    // The typed text is nowhere in the statement: it travels as the parameter, and this is why an
    // apostrophe or a piece of SQL is compared as plain characters.
    QCOMPARE(calls.query.sql(), QStringLiteral("SELECT * FROM Vse WHERE \"FindField\" LIKE :pattern"));
    QCOMPARE(calls.shown(QStringLiteral("Специализация бригады")), found);
    // With no rows there is no current one, which the query tells as -1; otherwise a search starts
    // at the first call found.
    QCOMPARE(calls.query.currentRow(), found.isEmpty() ? -1 : 0);
}

// Each engine shows its plan its own way: SQLite's through the program's own
// connection, which turns on the case-sensitive LIKE the index needs; the
// server's for the statement the search sends, with the same parameter.
void QueryTest::searchUsesTheIndex() {
    // A search that reads the whole table would find the same calls, so the other tests would not
    // notice a lost index; only the engine's plan shows it.
    QFETCH(QString, engine);
    TestDatabase db(engine);
    const QString search = QStringLiteral("SELECT * FROM Vse WHERE \"FindField\" LIKE ");
    // The pattern is in lower case, as the search folds the text before it asks, and it begins
    // with letters: a pattern that starts with a wildcard gives an index no place to begin.
    const QString pattern = QStringLiteral("кард%");
    if (db.onServer()) {
        const QString plan = db.serverPlan(search + u'?', {pattern});
        QVERIFY2(plan.contains(u"Index Scan using \"Vse FindField\""), qPrintable(plan));
        QVERIFY2(plan.contains(u"Index Cond"), qPrintable(plan));
        return;
    }
    // The query has been opened once without a value for its parameter. SQLite's choice for LIKE
    // depends on the pattern, so the query is closed, given the pattern and opened again before
    // the plan is read.
    DataSet plan(QStringLiteral("EXPLAIN QUERY PLAN ") + search + QStringLiteral(":pattern"));
    plan.query.close();
    plan.query.setParameter(QStringLiteral("pattern"), pattern);
    plan.query.open();
    const QString detail = plan.query.displayText(0, plan.column(QStringLiteral("detail")));
    QVERIFY2(detail.startsWith(u"SEARCH Vse USING INDEX"), qPrintable(detail));
}

void QueryTest::modelFollowsTheQuery() {
    QFETCH(QString, engine);
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    DataSet calls;
    QueryModel model;
    model.setQuery(&calls.query);
    model.setReadOnly(false);
    // Follows the model's signals from here on and checks at every change that rows and indexes
    // agree with them; a row added without being announced becomes a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Код"));
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
             QString::fromUtf8(QueryModel::currentMark));
    calls.query.insert();
    QCOMPARE(model.rowCount(), 4);
    // The new row takes the place of the current one, row 0, and its mark in the row header
    // changes from current to inserted.
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
             QString::fromUtf8(QueryModel::insertMark));
    QVERIFY(model.setData(model.index(0, calls.column(address)), typedAddress, Qt::EditRole));
    calls.query.post();
    calls.query.sort(QStringLiteral("[Адрес]"));
    // After the sort "Новый адрес" is in row 0 and is the current call. Writing into row 1 makes
    // that row current and starts an edit there, as the mark checked next shows.
    QVERIFY(model.setData(model.index(1, calls.column(address)), QStringLiteral("другой"), Qt::EditRole));
    QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(),
             QString::fromUtf8(QueryModel::editMark));
    // Removes the call being edited in row 1 together with its pending change, so of the four rows
    // three are left.
    calls.query.remove();
    QCOMPARE(model.rowCount(), 3);
    calls.query.close();
    QCOMPARE(model.rowCount(), 0);
    calls.query.open();
    // The two columns beyond those in seenCallColumns are the code and FindField.
    QCOMPARE(model.columnCount(), int(seenCallColumns().size()) + 2);
}

// Two workstations hold the same call: the one that saves second is told, and
// what the first saved stays.
void QueryTest::twoWorkstationsChangingOneCall() {
    // Both DataSets open before either saves, so each holds the call as it was at the beginning,
    // like two windows on two machines.
    QFETCH(QString, engine);
    TestDatabase db(engine);
    db.addCalls(threeCalls);
    DataSet first;
    DataSet second;
    first.query.edit();
    first.query.setText(first.column(address), typedAddress);
    second.query.edit();
    second.query.setText(second.column(address), QStringLiteral("другой адрес"));
    first.query.post();
    QVERIFY(
        attempt([&] {
            second.query.post();
        }).startsWith(QStringLiteral("Запись изменена на другом рабочем месте, показаны её новые значения")));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Адрес\" FROM Vse WHERE \"Код\" = 1")), typedAddress);
    // Esc drops the second workstation's values; it then shows what the first one saved.
    second.query.cancel();
    QCOMPARE(second.query.text(second.column(address)), typedAddress);
    // The refused save brought the current values of the call along, so the query is up to date
    // again and the deletion is accepted where it would otherwise be refused too.
    second.query.remove();
    QCOMPARE(db.callCount(), 2);
}

// A server that went away fails the next action with its message and loses
// nothing that was saved; once it is back, the program connects again.
void QueryTest::droppedServerConnectionIsMadeAgain() {
    // Starts with a save that works, so that the connection is in use when the server goes away;
    // the stored address then shows that nothing saved is lost.
    TestDatabase db(postgresEngine);
    db.addCalls(threeCalls);
    DataSet calls;
    calls.query.edit();
    calls.query.setText(calls.column(address), typedAddress);
    calls.query.post();
    db.setServerReachable(false);
    calls.query.moveTo(1);
    calls.query.edit();
    calls.query.setText(calls.column(address), QStringLiteral("второй"));
    // Whether the first try finds the connection closed before it sends
    // anything depends on when the closing reaches the program.
    QVERIFY(!attempt([&] { calls.query.post(); }).isEmpty());
    // By now the old connection is known to be closed, so this try has to connect anew, and the
    // refusal comes from the server itself.
    const QString refused = attempt([&] { calls.query.post(); });
    QVERIFY2(refused.endsWith(u"is not currently accepting connections"), qPrintable(refused));
    QCOMPARE(calls.query.state(), Query::State::Edit);
    QCOMPARE(calls.query.text(calls.column(address)), QStringLiteral("второй"));
    db.setServerReachable(true);
    // Neither an edit nor a typed text is repeated here: the change survived both failures and is
    // stored over a new connection.
    calls.query.post();
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Адрес\" FROM Vse WHERE \"Код\" < 3 ORDER BY \"Код\"")),
             QStringList({typedAddress, QStringLiteral("второй")}));
    // Going away and coming back between two actions closes the connection without the program
    // having noticed. The search must still succeed at the first try, because the program connects
    // again within it.
    db.setServerReachable(false);
    db.setServerReachable(true);
    searchCalls(calls.query, QStringLiteral("кард"));
    QCOMPARE(calls.query.recordCount(), 1);
}

void QueryTest::serverValuesAreKeptAsTheServerWritesThem_data() {
    // Each value is a piece of SQL set after a SELECT, so a row can add further values with UNION
    // ALL; the cast on the first one gives the type to the whole column.
    QTest::addColumn<QString>("value");
    QTest::newRow("the smallest small integer") << "(-32768)::int2";
    QTest::newRow("the smallest and largest integers") << "(-2147483648)::int4 UNION ALL SELECT 2147483647";
    QTest::newRow("the smallest big integer and zero") << "(-9223372036854775808)::int8 UNION ALL SELECT 0";
    // PostgreSQL counts its dates from 2000-01-01, so the day before is -1, and a day after the
    // leap day's end of February shows whether the calendar is followed.
    QTest::newRow("the days either side of the server's epoch")
        << "'2000-01-01'::date UNION ALL SELECT '1999-12-31' UNION ALL SELECT '2000-02-29'";
    QTest::newRow("the first and last days of four-digit years")
        << "'0001-01-01'::date UNION ALL SELECT '9999-12-31'";
    // There is no year 0: the day before 0001-01-01 is 0001-12-31 BC, so a conversion that counts
    // years straight through zero would be off by one.
    QTest::newRow("dates before Christ, the year before the first among them")
        << "'0001-12-31 BC'::date UNION ALL SELECT '4713-01-01 BC' UNION ALL SELECT '0044-03-15 BC'";
    QTest::newRow("a date of more than four digits of year") << "'5874897-12-31'::date";
    QTest::newRow("endless dates") << "'infinity'::date UNION ALL SELECT '-infinity'";
    QTest::newRow("a moment of the register and the second before the epoch")
        << "'2024-02-29 12:34:56'::timestamp UNION ALL SELECT '1999-12-31 23:59:59'";
    // The server writes .5 and not .500000, but keeps zeros within the fraction, as in .000001.
    // The second before the epoch has a negative count, where the fraction has to be taken from
    // the second below.
    QTest::newRow("fractions of a second lose only their trailing zeros")
        << "'2000-01-01 00:00:00.5'::timestamp UNION ALL SELECT '1999-12-31 23:59:59.999999' "
           "UNION ALL SELECT '1970-01-01 00:00:00.000001' UNION ALL SELECT '2024-01-01 08:00:00.12345'";
    QTest::newRow("moments before Christ and far ahead")
        << "'4713-11-24 00:00:00 BC'::timestamp UNION ALL SELECT '0001-12-31 23:59:59.25 BC' "
           "UNION ALL SELECT '294276-12-31 23:59:59.999999'";
    QTest::newRow("endless moments") << "'infinity'::timestamp UNION ALL SELECT '-infinity'";
    QTest::newRow("texts as they are, a padded one with its spaces")
        << "'Ёлка, д. 1'::text UNION ALL SELECT 'ab'::char(4) UNION ALL SELECT ''::varchar(3)";
    QTest::newRow("no value stays no value") << "NULL::int4 UNION ALL SELECT NULL";
}

// The server may send a result's cells in its binary forms, which are
// shorter for numbers and times; whatever form came, the program keeps each
// value as the server writes it in text.
void QueryTest::serverValuesAreKeptAsTheServerWritesThem() {
    QFETCH(QString, value);
    const TestDatabase db(postgresEngine);
    // The same value is asked for twice, once in its own type, which the program converts if it
    // comes in binary form, and once as the text that the server makes of it.
    const QString sql = QStringLiteral("SELECT v, v::text AS t FROM (SELECT %1) AS given(v)").arg(value);
    const QStringList written =
        db.rows(QStringLiteral("SELECT coalesce(t, '<null>') FROM (%1) AS q").arg(sql));
    DataSet values(sql);
    QStringList kept;
    for (int row = 0; row < values.query.recordCount(); ++row) {
        // The stored cell is compared and not the display text, which would turn a date round to
        // day first and show no value as an empty text.
        const Cell cell = values.query.storedCell(row, 0);
        kept << (cell ? QString::fromUtf8(cell->data(), qsizetype(cell->size())) : QStringLiteral("<null>"));
    }
    QCOMPARE(kept, written);
}

QTEST_MAIN(QueryTest)
#include "tst_query.moc"
