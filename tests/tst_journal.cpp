#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Journal.h"
#include "db/Query.h"

#include <QTest>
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
    void type(const QString& column, const QString& text) const {
        query().setText(this->column(column), text);
    }

    QObject owner;
    DataComponents parts;
};

QString journal(const TestDatabase& db) {
    return db
        .rows(QStringLiteral("SELECT \"Таблица\", \"Код\", \"Операция\", coalesce(\"Было\", ''), "
                             "coalesce(\"Стало\", '') FROM Zhurnal ORDER BY \"Номер\""))
        .join(u'\n');
}

const QString oneCall =
    QStringLiteral("{\"Номер бригады\":7,\"Специализация бригады\":\"Линейная\",\"Дата "
                   "вызова\":null,\"Адрес\":\"ул. Ленина\","
                   "\"ФИО пациента\":null,\"Дата рождения\":null,\"Пол\":null,\"Действие\":null}");

JournalFilter ofCall(qint64 key) {
    JournalFilter filter;
    filter.callKey = key;
    return filter;
}

JournalFilter between(QDate from, QDate to) {
    JournalFilter filter;
    filter.from = from;
    filter.to = to;
    return filter;
}

} // namespace

class JournalTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void everyWriterIsJournaled_data();
    void everyWriterIsJournaled();
    void aFailedSaveLeavesNoEntry();
    void theJournalRefusesToBeChanged();
    void restoreBringsBackADeletedCall();
    void restoreIsRefused_data();
    void restoreIsRefused();
    void restorePutsBackAnEarlierVersion();
    void aFileThatCannotTakeTheJournalStillWorks();
    void entriesAreFilteredByCallAndPeriod();

private:
    std::unique_ptr<ErrorRecorder> errors_;
};

void JournalTest::init() {
    // The previous recorder goes first: going, it stops the box recording.
    errors_.reset();
    errors_ = std::make_unique<ErrorRecorder>();
}

// The program and another client write through the same triggers; what
// each wrote shows the same way.
void JournalTest::everyWriterIsJournaled_data() {
    QTest::addColumn<bool>("byProgram");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("entry");
    const QString inserted = QStringLiteral("Vse|1|INSERT||") + oneCall;
    const QString updated = QStringLiteral(
        "Vse|1|UPDATE|{\"Адрес\":\"ул. Ленина\",\"Пол\":null}|{\"Адрес\":\"пр. Мира\",\"Пол\":\"Ж\"}");
    QString deleted = QStringLiteral("Vse|1|DELETE|") + oneCall + u'|';
    QTest::newRow("a call the program adds") << true << "insert" << inserted;
    QTest::newRow("a call another client adds") << false << "insert" << inserted;
    QTest::newRow("only the changed columns of a call the program changes") << true << "update" << updated;
    QTest::newRow("only the changed columns of a call another client changes")
        << false << "update" << updated;
    QTest::newRow("every column of a call the program deletes") << true << "delete" << deleted;
    QTest::newRow("every column of a call another client deletes") << false << "delete" << deleted;
}

void JournalTest::everyWriterIsJournaled() {
    QFETCH(bool, byProgram);
    QFETCH(QString, operation);
    QFETCH(QString, entry);
    TestDatabase db;
    Register calls;
    if (byProgram) {
        calls.query().insert();
        calls.type(QStringLiteral("Номер бригады"), QStringLiteral("7"));
        calls.type(QStringLiteral("Специализация бригады"), QStringLiteral("Линейная"));
        calls.type(QStringLiteral("Адрес"), QStringLiteral("ул. Ленина"));
        calls.query().post();
    } else {
        db.exec(QStringLiteral("INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Адрес\") "
                               "VALUES (7, 'Линейная', 'ул. Ленина')"));
    }
    const QStringList before = db.rows(QStringLiteral("SELECT \"Номер\" FROM Zhurnal"));
    if (operation == u"update") {
        if (byProgram) {
            calls.query().edit();
            calls.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
            calls.type(QStringLiteral("Пол"), QStringLiteral("Ж"));
            calls.query().post();
        } else {
            db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира', \"Пол\" = 'Ж'"));
        }
    } else if (operation == u"delete") {
        byProgram ? calls.query().remove() : db.exec(QStringLiteral("DELETE FROM Vse"));
    }
    const QStringList entries = journal(db).split(u'\n');
    QCOMPARE(entries.size(), operation == u"insert" ? 1 : 2);
    QCOMPARE(entries.last(), entry);
    QVERIFY(errors_->texts().isEmpty());
}

void JournalTest::aFailedSaveLeavesNoEntry() {
    TestDatabase db;
    Register calls;
    calls.query().insert();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("ул. Ленина"));
    calls.query().post();
    calls.query().edit();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
    db.exec(QStringLiteral("UPDATE Vse SET \"ФИО пациента\" = 'Иванов И. И.'"));
    const QString before = journal(db);
    QVERIFY(!attempt([&] { calls.query().post(); }).isEmpty());
    QCOMPARE(journal(db), before);
}

void JournalTest::theJournalRefusesToBeChanged() {
    TestDatabase db;
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Ленина')"));
    sqlite3* other = openOtherConnection(db.path());
    for (const char* sql : {"UPDATE Zhurnal SET \"Код\" = 2", "DELETE FROM Zhurnal"}) {
        QCOMPARE(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_CONSTRAINT);
        QVERIFY2(QString::fromUtf8(sqlite3_errmsg(other))
                     .startsWith(QStringLiteral("Журнал изменений только пополняется")),
                 sqlite3_errmsg(other));
    }
    sqlite3_close(other);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Zhurnal")), QStringLiteral("1"));
}

void JournalTest::restoreBringsBackADeletedCall() {
    TestDatabase db;
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    db.exec(QStringLiteral("INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Адрес\") "
                           "VALUES (7, 'Линейная', 'ул. Ленина'), (8, NULL, x'00ff')"));
    const QStringList stored = db.rows(QStringLiteral("SELECT *, typeof(\"Адрес\") FROM Vse ORDER BY 1"));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    Journal journal(calls.connection());
    for (const JournalEntry& entry : journal.entries({})) {
        if (entry.operation == u"DELETE")
            journal.restore(entry);
    }
    QCOMPARE(db.rows(QStringLiteral("SELECT *, typeof(\"Адрес\") FROM Vse ORDER BY 1")), stored);
    // The two calls as first written, and the two restores.
    QCOMPARE(db.value(QStringLiteral(
                 "SELECT count(*) FROM Zhurnal WHERE \"Таблица\" = 'Vse' AND \"Операция\" = 'INSERT'")),
             QStringLiteral("4"));
}

void JournalTest::restoreIsRefused_data() {
    QTest::addColumn<QString>("afterDelete");
    QTest::addColumn<QString>("message");
    QTest::newRow("the call's number is taken again")
        << "INSERT INTO Vse (\"Код\", \"Адрес\") VALUES (1, 'другой вызов')"
        << "Вызов № 1 уже есть; восстанавливать нечего";
    QTest::newRow("its specialization has left the reference list")
        << "DELETE FROM Specializaciy"
        << "Специализации «Линейная» больше нет в справочнике; вызов № 1 не восстановлен";
}

void JournalTest::restoreIsRefused() {
    QFETCH(QString, afterDelete);
    QFETCH(QString, message);
    TestDatabase db;
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    db.exec(QStringLiteral("INSERT INTO Vse (\"Специализация бригады\") VALUES ('Линейная')"));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    db.exec(afterDelete);
    const QStringList rows = db.rows(QStringLiteral("SELECT * FROM Vse"));
    const QString entries = journal(db);
    Journal journal(calls.connection());
    const std::vector<JournalEntry> entriesOfTheCall = journal.entries(ofCall(1));
    const auto deleted =
        *std::find_if(entriesOfTheCall.begin(), entriesOfTheCall.end(),
                      [](const JournalEntry& entry) { return entry.operation == u"DELETE"; });
    QCOMPARE(attempt([&] { journal.restore(deleted); }), message);
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Vse")), rows);
    QCOMPARE(::journal(db), entries);
}

void JournalTest::restorePutsBackAnEarlierVersion() {
    TestDatabase db;
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\", \"Пол\") VALUES ('ул. Ленина', NULL)"));
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира', \"Пол\" = 'М'"));
    db.exec(QStringLiteral("UPDATE Vse SET \"ФИО пациента\" = 'Петров П. П.'"));
    Journal journal(calls.connection());
    const std::vector<JournalEntry> entries = journal.entries({});
    QCOMPARE(entries.at(1).describe(), QStringLiteral("Адрес: «ул. Ленина» → «пр. Мира»; Пол: пусто → «М»"));
    journal.restore(entries.at(1));
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Адрес\", \"Пол\", \"ФИО пациента\" FROM Vse")),
             QStringList{QStringLiteral("ул. Ленина|<null>|Петров П. П.")});
    QCOMPARE(journal.entries({}).front().describe(),
             QStringLiteral("Адрес: «пр. Мира» → «ул. Ленина»; Пол: «М» → пусто"));
}

// Another workstation holding the file's write lock through the whole busy
// timeout keeps the journal from being made: the program says so once and
// reads the calls all the same.
void JournalTest::aFileThatCannotTakeTheJournalStillWorks() {
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная")});
    sqlite3* other = openOtherConnection(db.path());
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Register calls;
    QCOMPARE(calls.query().recordCount(), 1);
    QCOMPARE(errors_->texts().size(), 1);
    QVERIFY2(errors_->last().startsWith(QStringLiteral("Журнал изменений не создан (database is locked)")),
             qPrintable(errors_->last()));
    Register again;
    QCOMPARE(errors_->texts().size(), 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

void JournalTest::entriesAreFilteredByCallAndPeriod() {
    TestDatabase db;
    Register calls;
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('a'), ('b')"));
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Код\", \"Специализация\") VALUES (1, 'Линейная')"));
    Journal journal(calls.connection());
    QCOMPARE(journal.entries({}).size(), std::size_t(3));
    QCOMPARE(journal.entries(ofCall(1)).size(), std::size_t(1));
    const QDate today = QDate::currentDate();
    QCOMPARE(journal.entries(between(today, today)).size(), std::size_t(3));
    QCOMPARE(journal.entries(between(today.addDays(1), {})).size(), std::size_t(0));
    QCOMPARE(journal.entries(between({}, today.addDays(-1))).size(), std::size_t(0));
}

QTEST_MAIN(JournalTest)
#include "tst_journal.moc"
