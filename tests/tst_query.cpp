#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "controls/DataSource.h"
#include "controls/QueryModel.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "register/CallSearch.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QTest>
#include <sqlite3.h>

namespace {

const QString address = QStringLiteral("Адрес");
const QString typedAddress = QStringLiteral("Новый адрес");

// A window's data components, loaded as the window loads them.
struct DataSet {
    explicit DataSet(const QString& sql = QStringLiteral("SELECT * FROM Vse"))
        : parts(addDataComponents(&owner, sql))
        , connection(*parts.connection)
        , query(*parts.query) {
        loadComponents(&owner);
    }
    int column(const QString& name) const { return query.fieldByName(name).index; }
    QStringList shown(const QString& name) const {
        QStringList values;
        for (int row = 0; row < query.recordCount(); ++row)
            values << query.displayText(row, column(name));
        return values;
    }

    QObject owner;
    DataComponents parts;
    Connection& connection;
    Query& query;
};

const QStringList threeCalls = {QStringLiteral("Линейная"), QStringLiteral("Кардиологическая"),
                                QStringLiteral("Педиатрическая")};

} // namespace

class QueryTest : public QObject {
    Q_OBJECT

private slots:
    void openReadsFieldsFromTheTable();
    void operations_data();
    void operations();
    void requiredFieldStopsThePost();
    void typedText_data();
    void typedText();
    void changedRowIsNotOverwritten_data();
    void changedRowIsNotOverwritten();
    void identicalRowsAreToldApart();
    void lockedDatabaseIsReportedNotWaitedFor();
    void openFailures_data();
    void openFailures();
    void sortOrder_data();
    void sortOrder();
    void sortKeepsCurrentRecordAndReopenForgetsOrder();
    void sortAgainSeesStoredChanges();
    void sortChosenAgainShowsItsFirstOrder();
    void search_data();
    void search();
    void searchUsesTheIndex();
    void modelFollowsTheQuery();
};

void QueryTest::openReadsFieldsFromTheTable() {
    TestDatabase db;
    DataSet calls;
    QVERIFY(calls.query.active());
    QCOMPARE(calls.query.fields().size(), std::size_t(10));
    const Field& key = calls.query.fieldByName(QStringLiteral("Код"));
    QVERIFY(key.key && key.readOnly && !key.required);
    QCOMPARE(calls.query.fieldByName(QStringLiteral("Номер бригады")).type, FieldType::Integer);
    QCOMPARE(calls.query.fieldByName(QStringLiteral("Дата вызова")).type, FieldType::DateTime);
    QCOMPARE(calls.query.fieldByName(QStringLiteral("Дата рождения")).type, FieldType::Date);
    QCOMPARE(calls.query.fieldByName(QStringLiteral("Специализация бригады")).size, 50);
    QCOMPARE(attempt([&] { calls.query.fieldByName(QStringLiteral("Возраст")); }),
             QStringLiteral("ADOQuery1: Field 'Возраст' not found"));

    DataSet names(QStringLiteral("Select* from Specializaciy"));
    QVERIFY(names.query.fieldByName(QStringLiteral("Специализация")).required);
}

// Each row: the user's steps, then what the query and the file hold afterwards.
void QueryTest::operations_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("shownRows");
    QTest::addColumn<int>("storedRows");
    QTest::addColumn<int>("storedTyped");
    const int closed = int(Query::State::Closed), browse = int(Query::State::Browse),
              edit = int(Query::State::Edit), insert = int(Query::State::Insert);
    const QString notEditing = QStringLiteral("ADOQuery1: Dataset not in edit or insert mode");
    const QString closedSet = QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset");
    const QString emptySet = QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset");
#define ROW(name, steps, error, state, shown, stored, typed)                                                 \
    QTest::newRow(name) << QString(steps).split(u' ', Qt::SkipEmptyParts) << QString(error) << state         \
                        << shown << stored << typed
    ROW("post with nothing pending", "post", notEditing, browse, 3, 3, 0);
    ROW("post on a closed query", "close post", notEditing, closed, 0, 3, 0);
    ROW("insert on a closed query", "close insert", closedSet, closed, 0, 3, 0);
    ROW("delete on a closed query", "close delete", closedSet, closed, 0, 3, 0);
    ROW("sort on a closed query", "close sort", closedSet, closed, 0, 3, 0);
    ROW("edit on a closed query", "close edit", closedSet, closed, 0, 3, 0);
    ROW("delete with no rows left", "delete delete delete delete", emptySet, browse, 0, 0, 0);
    ROW("delete removes the current call", "delete", "", browse, 2, 2, 0);
    ROW("insert then post stores an empty call", "insert post", "", browse, 4, 4, 0);
    ROW("insert twice leaves one new row", "insert insert", "", insert, 4, 3, 0);
    ROW("insert after typing stores the typed row first", "insert type insert", "", insert, 5, 4, 1);
    ROW("delete while inserting drops only the new row", "insert type delete", "", browse, 3, 3, 0);
    ROW("a typed change stays pending until it is stored", "edit type", "", edit, 3, 3, 0);
    ROW("moving away stores a typed change", "edit type move", "", browse, 3, 3, 1);
    ROW("moving away drops an untouched new row", "insert move", "", browse, 3, 3, 0);
    ROW("moving away stores a typed new row", "insert type move", "", browse, 4, 4, 1);
    ROW("cancel drops a typed change", "edit type cancel", "", browse, 3, 3, 0);
    ROW("sort drops a typed change", "edit type sort", "", browse, 3, 3, 0);
    ROW("close drops a typed new row", "insert type close", "", closed, 0, 3, 0);
    ROW("delete while editing deletes the stored call", "edit type delete", "", browse, 2, 2, 0);
    ROW("edit with no rows starts a new row", "delete delete delete edit type post", "", browse, 1, 1, 1);
    ROW("typing needs edit or insert mode", "type", notEditing, browse, 3, 3, 0);
#undef ROW
}

void QueryTest::operations() {
    QFETCH(QStringList, steps);
    QFETCH(QString, error);
    QFETCH(int, state);
    QFETCH(int, shownRows);
    QFETCH(int, storedRows);
    QFETCH(int, storedTyped);
    TestDatabase db;
    db.addCalls(threeCalls);
    DataSet calls;
    Query& query = calls.query;
    QString raised;
    for (const QString& step : steps) {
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
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Vse WHERE \"Адрес\" = ?"), {typedAddress}).toInt(),
             storedTyped);
}

void QueryTest::requiredFieldStopsThePost() {
    TestDatabase db;
    DataSet names(QStringLiteral("Select* from Specializaciy"));
    names.query.insert();
    QCOMPARE(attempt([&] { names.query.post(); }), QStringLiteral("Field 'Специализация' must have a value"));
    QCOMPARE(names.query.state(), Query::State::Insert);
    names.query.setText(names.column(QStringLiteral("Специализация")), QStringLiteral("Хирургическая"));
    names.query.post();
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Specializaciy")),
             QStringList{QStringLiteral("1|Хирургическая")});
    QCOMPARE(names.query.displayText(0, 0), QStringLiteral("1"));
}

void QueryTest::typedText_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
#define ROW(name, column, typed, error, stored, shown)                                                       \
    QTest::newRow(name) << QStringLiteral(column) << QStringLiteral(typed) << QStringLiteral(error)          \
                        << QStringLiteral(stored) << QStringLiteral(shown)
    ROW("a brigade number is stored as a number", "Номер бригады", "17", "", "17", "17");
    ROW("letters in a brigade number are refused", "Номер бригады", "12a",
        "'12a' is not a valid integer value", "", "");
    ROW("a birth date is typed day first", "Дата рождения", "06.05.1950", "", "1950-05-06", "06.05.1950");
    ROW("a day that does not exist is refused", "Дата рождения", "31.02.2020",
        "'31.02.2020' is not a valid date", "", "");
    ROW("a call time may omit the seconds", "Дата вызова", "01.02.2024 10:15", "", "2024-02-01 10:15:00",
        "01.02.2024 10:15:00");
    ROW("a call time with seconds", "Дата вызова", "01.02.2024 10:15:30", "", "2024-02-01 10:15:30",
        "01.02.2024 10:15:30");
    ROW("an hour past midnight is refused", "Дата вызова", "01.02.2024 25:00",
        "'01.02.2024 25:00' is not a valid date and time", "", "");
    ROW("an empty date stores no value", "Дата рождения", "", "", "<null>", "");
    ROW("an empty text stores no value", "Адрес", "", "", "<null>", "");
#undef ROW
}

void QueryTest::typedText() {
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    TestDatabase db;
    DataSet calls;
    calls.query.insert();
    QCOMPARE(attempt([&] { calls.query.setText(calls.column(column), typed); }), error);
    if (!error.isEmpty()) {
        QCOMPARE(calls.query.state(), Query::State::Insert);
        return;
    }
    calls.query.post();
    QCOMPARE(db.value(QStringLiteral("SELECT \"%1\" FROM Vse").arg(column)), stored);
    QCOMPARE(calls.query.text(calls.column(column)), shown);
}

void QueryTest::changedRowIsNotOverwritten_data() {
    QTest::addColumn<QString>("otherProgram");
    QTest::addColumn<bool>("deleting");
    QTest::newRow("a row another program changed is not overwritten")
        << QStringLiteral("UPDATE Vse SET \"Адрес\" = 'чужой' WHERE \"Код\" = 1") << false;
    QTest::newRow("a row another program deleted is not resurrected")
        << QStringLiteral("DELETE FROM Vse WHERE \"Код\" = 1") << false;
    QTest::newRow("a row another program changed is not deleted")
        << QStringLiteral("UPDATE Vse SET \"Адрес\" = 'чужой' WHERE \"Код\" = 1") << true;
}

void QueryTest::changedRowIsNotOverwritten() {
    QFETCH(QString, otherProgram);
    QFETCH(bool, deleting);
    TestDatabase db;
    db.addCalls(threeCalls);
    DataSet calls;
    db.exec(otherProgram);
    const QStringList before = db.rows(QStringLiteral("SELECT * FROM Vse"));
    const QString message = QStringLiteral(
        "Row cannot be located for updating. Some values may have been changed since it was last read");
    if (deleting) {
        QCOMPARE(attempt([&] { calls.query.remove(); }), message);
        QCOMPARE(calls.query.recordCount(), 3);
    } else {
        calls.query.edit();
        calls.query.setText(calls.column(address), typedAddress);
        QCOMPARE(attempt([&] { calls.query.post(); }), message);
        QCOMPARE(calls.query.state(), Query::State::Edit);
        QCOMPARE(calls.query.text(calls.column(address)), typedAddress);
    }
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Vse")), before);
}

void QueryTest::identicalRowsAreToldApart() {
    TestDatabase db;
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

void QueryTest::lockedDatabaseIsReportedNotWaitedFor() {
    TestDatabase db;
    db.addCalls(threeCalls);
    DataSet calls;
    sqlite3* other = openOtherConnection(db.path());
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    calls.query.edit();
    calls.query.setText(calls.column(address), typedAddress);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(attempt([&] { calls.query.post(); }), QStringLiteral("database is locked"));
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(calls.query.state(), Query::State::Edit);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    calls.query.post();
    QCOMPARE(db.value(QStringLiteral("SELECT \"Адрес\" FROM Vse WHERE \"Код\" = 1")), typedAddress);
}

void QueryTest::openFailures_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("a missing file is not created")
        << QByteArray() << QStringLiteral("unable to open database file");
    QTest::newRow("a file that is not a database")
        << QByteArray(4096, 'x') << QStringLiteral("file is not a database");
}

void QueryTest::openFailures() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    TestDatabase db;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("calls.db"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Connection connection;
    connection.setConnectionString(QStringLiteral("Provider=SQLite3;Data Source=") + path);
    connection.loaded({});
    QCOMPARE(attempt([&] { connection.open(); }), error);
    QVERIFY(!connection.connected());
    QCOMPARE(QFile::exists(path), !content.isEmpty());
}

void QueryTest::sortOrder_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("shown");
    const QString none = QStringLiteral("<null>");
    QTest::newRow("names in Russian order, case and ё ignored, empty first")
        << QStringLiteral("ФИО пациента") << QStringList{QStringLiteral("Яковлев"), QStringLiteral("ёжиков"),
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
    QTest::newRow("equal names keep their order")
        << QStringLiteral("ФИО пациента")
        << QStringList{QStringLiteral("Иванов"), QStringLiteral("ИВАНОВ"), QStringLiteral("иванов")}
        << QStringList{QStringLiteral("Иванов"), QStringLiteral("ИВАНОВ"), QStringLiteral("иванов")};
    QTest::newRow("a name before its longer namesakes")
        << QStringLiteral("ФИО пациента")
        << QStringList{QStringLiteral("Иванова Анна"), QStringLiteral("Иванов Иван"),
                       QStringLiteral("Иванов")}
        << QStringList{QStringLiteral("Иванов"), QStringLiteral("Иванов Иван"),
                       QStringLiteral("Иванова Анна")};
    QTest::newRow("long names that differ late, upper case among them, keep the same order")
        << QStringLiteral("ФИО пациента")
        << QStringList{QStringLiteral("Константинопольская Ель"), QStringLiteral("КОНСТАНТИНОПОЛЬСКАЯ ЁЛКА"),
                       QStringLiteral("константинопольская елка"), QStringLiteral("Константинопольская")}
        << QStringList{QStringLiteral("Константинопольская"), QStringLiteral("КОНСТАНТИНОПОЛЬСКАЯ ЁЛКА"),
                       QStringLiteral("константинопольская елка"), QStringLiteral("Константинопольская Ель")};
    const QString longAddress = QStringLiteral("ул. Ленина, ") + QString(40000, u'д');
    QTest::newRow("an address longer than a packed row's short ends reads back whole")
        << QStringLiteral("Адрес") << QStringList{QStringLiteral("ул. Ясная"), longAddress, none}
        << QStringList{QString(), longAddress, QStringLiteral("ул. Ясная")};
    QTest::newRow("birth dates by age, unknown first")
        << QStringLiteral("Дата рождения")
        << QStringList{QStringLiteral("1990-12-01"), none, QStringLiteral("1950-01-31"),
                       QStringLiteral("1990-02-15")}
        << QStringList{QString(), QStringLiteral("31.01.1950"), QStringLiteral("15.02.1990"),
                       QStringLiteral("01.12.1990")};
    QTest::newRow("brigade numbers as numbers")
        << QStringLiteral("Номер бригады")
        << QStringList{QStringLiteral("10"), QStringLiteral("9"), none, QStringLiteral("100")}
        << QStringList{QString(), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("100")};
    QTest::newRow("negative brigade numbers before the others")
        << QStringLiteral("Номер бригады")
        << QStringList{QStringLiteral("5"), QStringLiteral("-12"), QStringLiteral("0"), QStringLiteral("-3")}
        << QStringList{QStringLiteral("-12"), QStringLiteral("-3"), QStringLiteral("0"), QStringLiteral("5")};
}

void QueryTest::sortOrder() {
    QFETCH(QString, column);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);
    TestDatabase db;
    for (const QString& value : stored)
        db.addCall({{column, value == u"<null>" ? QVariant() : QVariant(value)}});
    DataSet calls;
    calls.query.sort(u'[' + column + u']');
    QCOMPARE(calls.shown(column), shown);
    calls.query.sort(u'[' + column + u']');
    QCOMPARE(calls.shown(column), shown);
}

void QueryTest::sortKeepsCurrentRecordAndReopenForgetsOrder() {
    TestDatabase db;
    db.addCalls(threeCalls);
    DataSet calls;
    calls.query.moveTo(2);
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    const QStringList sorted = {QStringLiteral("Кардиологическая"), QStringLiteral("Линейная"),
                                QStringLiteral("Педиатрическая")};
    QCOMPARE(calls.shown(QStringLiteral("Специализация бригады")), sorted);
    QCOMPARE(calls.query.text(calls.column(QStringLiteral("Специализация бригады"))), sorted[2]);
    searchCalls(calls.query, QString());
    QCOMPARE(calls.shown(QStringLiteral("Специализация бригады")), threeCalls);
}

void QueryTest::sortAgainSeesStoredChanges() {
    TestDatabase db;
    db.addCalls(threeCalls);
    DataSet calls;
    calls.query.sort(QStringLiteral("[Адрес]"));
    calls.query.edit();
    calls.query.setText(calls.column(address), QStringLiteral("ул. Ясная"));
    calls.query.post();
    calls.query.sort(QStringLiteral("[Адрес]"));
    QCOMPARE(calls.shown(address), QStringList({"ул. Ленина, д. 2", "ул. Ленина, д. 3", "ул. Ясная"}));
    calls.query.remove();
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    calls.query.sort(QStringLiteral("[Адрес]"));
    QCOMPARE(calls.shown(address), QStringList({"ул. Ленина, д. 2", "ул. Ленина, д. 3"}));
}

// Orders are kept per column while the rows stay as they are, so ties keep
// the order they had when the column was first sorted.
void QueryTest::sortChosenAgainShowsItsFirstOrder() {
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Кардиологическая"),
                 QStringLiteral("Кардиологическая"), QStringLiteral("Линейная")});
    DataSet calls;
    const QString number = QStringLiteral("Номер бригады");
    const QStringList bySex = {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("1"),
                               QStringLiteral("3")};
    const QStringList bySpecialization = {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                          QStringLiteral("1")};
    calls.query.sort(QStringLiteral("[Пол]"));
    QCOMPARE(calls.shown(number), bySex);
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    QCOMPARE(calls.shown(number), bySpecialization);
    calls.query.sort(QStringLiteral("[Пол]"));
    QCOMPARE(calls.shown(number), bySex);
    calls.query.sort(QStringLiteral("[Пол]"));
    QCOMPARE(calls.shown(number), bySex);
    calls.query.sort(QStringLiteral("[Специализация бригады]"));
    QCOMPARE(calls.shown(number), bySpecialization);
}

void QueryTest::search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    const QStringList all = {QStringLiteral("Кардиологическая"),
                             QStringLiteral("кардиохирургическая"),
                             QStringLiteral("Линейная"),
                             QStringLiteral("О'Нил"),
                             QStringLiteral("100% надёжная"),
                             QStringLiteral("Ёлочная"),
                             QString()};
    QTest::newRow("a prefix finds Cyrillic in any case")
        << QStringLiteral("КАРД") << QStringList{all[0], all[1]};
    QTest::newRow("an empty text finds every call with a specialization") << QString() << all;
    QTest::newRow("the text must begin the specialization") << QStringLiteral("ная") << QStringList{};
    QTest::newRow("a percent sign typed stays a wildcard")
        << QStringLiteral("%ная") << QStringList{all[2], all[4], all[5]};
    QTest::newRow("an underscore typed matches one letter")
        << QStringLiteral("_инейная") << QStringList{all[2]};
    QTest::newRow("an apostrophe is just a character") << QStringLiteral("о'н") << QStringList{all[3]};
    QTest::newRow("a quote that would end an SQL string is just a character")
        << QStringLiteral("x' OR '1'='1") << QStringList{};
    QTest::newRow("Ё matches ё") << QStringLiteral("ёл") << QStringList{all[5]};
    QTest::newRow("no match leaves no rows") << QStringLiteral("Хирург") << QStringList{};
}

void QueryTest::search() {
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    TestDatabase db;
    db.addCalls({QStringLiteral("Кардиологическая"), QStringLiteral("кардиохирургическая"),
                 QStringLiteral("Линейная"), QStringLiteral("О'Нил"), QStringLiteral("100% надёжная"),
                 QStringLiteral("Ёлочная"), QString()});
    db.addCall({{address, QStringLiteral("без специализации")}});
    DataSet calls;
    searchCalls(calls.query, text);
    QCOMPARE(calls.query.sql(), QStringLiteral("SELECT * FROM Vse WHERE FindField LIKE :pattern"));
    QCOMPARE(calls.shown(QStringLiteral("Специализация бригады")), found);
    QCOMPARE(calls.query.currentRow(), found.isEmpty() ? -1 : 0);
}

void QueryTest::searchUsesTheIndex() {
    TestDatabase db;
    DataSet plan(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM Vse WHERE FindField LIKE :pattern"));
    plan.query.close();
    plan.query.setParameter(QStringLiteral("pattern"), QStringLiteral("кард%"));
    plan.query.open();
    const QString detail = plan.query.displayText(0, plan.column(QStringLiteral("detail")));
    QVERIFY2(detail.startsWith(u"SEARCH Vse USING INDEX"), qPrintable(detail));
}

void QueryTest::modelFollowsTheQuery() {
    TestDatabase db;
    db.addCalls(threeCalls);
    DataSet calls;
    QueryModel model;
    model.setQuery(&calls.query);
    model.setReadOnly(false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Код"));
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
             QString::fromUtf8(QueryModel::currentMark));
    calls.query.insert();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
             QString::fromUtf8(QueryModel::insertMark));
    QVERIFY(model.setData(model.index(0, calls.column(address)), typedAddress, Qt::EditRole));
    calls.query.post();
    calls.query.sort(QStringLiteral("[Адрес]"));
    QVERIFY(model.setData(model.index(1, calls.column(address)), QStringLiteral("другой"), Qt::EditRole));
    QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(),
             QString::fromUtf8(QueryModel::editMark));
    calls.query.remove();
    QCOMPARE(model.rowCount(), 3);
    calls.query.close();
    QCOMPARE(model.rowCount(), 0);
    calls.query.open();
    QCOMPARE(model.columnCount(), 10);
}

QTEST_MAIN(QueryTest)
#include "tst_query.moc"
