/*
 * Checks the rules that the call database itself keeps on SQLite and on PostgreSQL, and what the
 * make-database script writes or refuses to write. The rule tests fill a TestDatabase, which is
 * SQLite unless told otherwise, send it a statement and read the rows back. Where another client
 * matters on SQLite, the statement goes through a second, raw sqlite3 connection to the same file,
 * so the rule has to live in the schema and not in the program's connection. The script tests run
 * make-database as a process and judge it by its exit code, its error output and the rows it
 * leaves.
 */
#include "TestDatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

// The call database on either engine: what any other client can do with it,
// and what make-database writes into it.
class SchemaTest : public QObject {
    Q_OBJECT

private slots:
    void eightColumnInsertFillsTheRest();
    void searchKeyFollowsTheSpecialization_data();
    void searchKeyFollowsTheSpecialization();
    void searchKeyCannotBeWrittenDirectly();
    void searchKeyHoldsWithRecursiveTriggers();
    void everyWriterIsGuarded_data();
    void everyWriterIsGuarded();
    void deletedCallNumberIsNeverGivenAgain();
    void makeDatabaseRefusesAnExistingFile();
    void makeDatabaseWritesRealisticCalls();
    void serverRefusesWhatTheRulesForbid_data();
    void serverRefusesWhatTheRulesForbid();
    void serverKeysAreNotReused();
    void makeDatabaseFillsAnEmptyServerDatabaseOnce();
};

void SchemaTest::eightColumnInsertFillsTheRest() {
    TestDatabase db;
    // Names neither "Код" nor FindField; the check below shows that the database supplies both.
    db.exec(QStringLiteral(
        "INSERT INTO Vse(\"Номер бригады\", \"Специализация бригады\", \"Дата вызова\", \"Адрес\", "
        "\"ФИО пациента\", \"Дата рождения\", \"Пол\", \"Действие\") VALUES "
        "(12, 'Кардиологическая', '2024-03-01 10:15:00', 'ул. Мира, д. 1', 'Иванов Иван Иванович', "
        "'1950-05-06', 'М', 'Госпитализирован')"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Код\", FindField FROM Vse")),
             QStringLiteral("1|кардиологическая"));
    db.exec(QStringLiteral("INSERT INTO Vse DEFAULT VALUES"));
    // quote() writes a missing value as the word NULL, which tells it apart from an empty text.
    QCOMPARE(db.value(QStringLiteral("SELECT quote(FindField) FROM Vse WHERE \"Код\" = 2")),
             QStringLiteral("NULL"));
}

void SchemaTest::searchKeyFollowsTheSpecialization_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("specialization");
    QTest::addColumn<QString>("key");
// The loop's body is the whole addRow statement, closed by the semicolon after ROW(...), so one
// ROW makes a data row for each engine. The engine starts the name to keep the names distinct. A
// macro is used because QStringLiteral takes only a literal.
#define ROW(name, specialization, key)                                                                       \
    for (const QString& engine : engines)                                                                    \
    QTest::addRow("%s: %s", qPrintable(engine), name)                                                        \
        << engine << QStringLiteral(specialization) << QStringLiteral(key)
    ROW("Cyrillic capitals fold to small letters", "РЕАНИМАЦИОННАЯ", "реанимационная");
    // All 33 letters. SQLite's built-in lower() folds only ASCII, and Ё lies outside the unbroken
    // run from А to Я in Unicode, so a fold that shifts that run alone would miss it.
    ROW("every Cyrillic capital folds", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
        "абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    ROW("Latin capitals fold too", "ICU Реанимация", "icu реанимация");
    ROW("digits and signs stay", "Бригада №5 (ночь)", "бригада №5 (ночь)");
    // Empty stays empty; only a missing specialization gives a missing key, as the test's last
    // step checks.
    ROW("an empty specialization gives an empty key", "", "");
#undef ROW
}

// Follows one call through an insert, a change and a removal of its specialization, reading the
// key after each, since each is a separate way for the key to fall behind.
void SchemaTest::searchKeyFollowsTheSpecialization() {
    QFETCH(QString, engine);
    QFETCH(QString, specialization);
    QFETCH(QString, key);
    TestDatabase db(engine);
    db.addCall({{QStringLiteral("Специализация бригады"), specialization}});
    QCOMPARE(db.value(QStringLiteral("SELECT \"FindField\" FROM Vse")), key);
    // The old key must be replaced, not kept: "ICU Реанимация" becomes "Линейная ICU Реанимация"
    // with the key "линейная icu реанимация". The prefix has 9 characters and the longest value
    // 33, so the 42 stay within the column's 50.
    db.exec(QStringLiteral("UPDATE Vse SET \"Специализация бригады\" = 'Линейная ' || ?"), {specialization});
    QCOMPARE(db.value(QStringLiteral("SELECT \"FindField\" FROM Vse")), QStringLiteral("линейная ") + key);
    db.exec(QStringLiteral("UPDATE Vse SET \"Специализация бригады\" = NULL"));
    // value() shows a missing value as "<null>", so an empty key would fail here.
    QCOMPARE(db.value(QStringLiteral("SELECT \"FindField\" FROM Vse")), QStringLiteral("<null>"));
}

void SchemaTest::searchKeyCannotBeWrittenDirectly() {
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная")});
    sqlite3* other = openOtherConnection(db.path());
    // sqlite3_exec gives the general code SQLITE_CONSTRAINT both for a failed CHECK and for a
    // trigger that raises an error, so this does not depend on which of them refuses.
    QCOMPARE(sqlite3_exec(other, "UPDATE Vse SET FindField = 'кард'", nullptr, nullptr, nullptr),
             SQLITE_CONSTRAINT);
    sqlite3_close(other);
    QCOMPARE(db.value(QStringLiteral("SELECT FindField FROM Vse")), QStringLiteral("линейная"));
}

// With recursive triggers on, a write made inside a trigger can fire that trigger again, so a
// schema that fills the key by trigger could run into its own guard. The setting belongs to a
// connection and is off by default, so the other client turns it on in the same call as its
// writes.
void SchemaTest::searchKeyHoldsWithRecursiveTriggers() {
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная")});
    sqlite3* other = openOtherConnection(db.path());
    QCOMPARE(sqlite3_exec(other,
                          "PRAGMA recursive_triggers = ON;"
                          "UPDATE Vse SET \"Специализация бригады\" = 'ПЕДИАТРИЧЕСКАЯ';"
                          "INSERT INTO Vse(\"Специализация бригады\") VALUES ('Ёмкая')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(other);
    // The order is by bytes, not by the alphabet: in UTF-8 "п" is D0 BF and "ё" is D1 91, so
    // "педиатрическая" comes first.
    QCOMPARE(db.rows(QStringLiteral("SELECT FindField FROM Vse ORDER BY 1")),
             QStringList({QStringLiteral("педиатрическая"), QStringLiteral("ёмкая")}));
}

// What any SQLite client may write; a refusal names what the column takes.
void SchemaTest::everyWriterIsGuarded_data() {
    QTest::addColumn<QString>("sql");
    // Empty where the statement must be taken.
    QTest::addColumn<QString>("error");
#define ROW(name, sql, error) QTest::newRow(name) << QStringLiteral(sql) << QStringLiteral(error)
    // In SQLite's printf, %.50c repeats the character 50 times. The limit counts characters, not
    // bytes: these 50 letters take 100 bytes in UTF-8.
    ROW("a specialization of 50 characters is taken",
        "INSERT INTO Vse(\"Специализация бригады\") VALUES (printf('%.50c', 'я'))", "");
    ROW("a specialization of 51 characters is refused",
        "INSERT INTO Vse(\"Специализация бригады\") VALUES (printf('%.51c', 'я'))",
        "CHECK constraint failed: Специализация бригады: не более 50 символов");
    ROW("an address of 101 characters is refused",
        "INSERT INTO Vse(\"Адрес\") VALUES (printf('%.101c', 'я'))",
        "CHECK constraint failed: Адрес: не более 100 символов");
    ROW("a reference name longer than its column is refused",
        "INSERT INTO Deistviy(\"Действие\") VALUES (printf('%.101c', 'я'))",
        "CHECK constraint failed: Действие: не более 100 символов");
    // The text has the right shape, digits and signs in their places, so only a check of the
    // calendar can refuse it.
    ROW("a month 19 is refused", "INSERT INTO Vse(\"Дата вызова\") VALUES ('2024-19-39 10:00:00')",
        "CHECK constraint failed: Дата вызова: дата и время ГГГГ-ММ-ДД чч:мм:сс");
    ROW("hour 29 of day 0 is refused", "INSERT INTO Vse(\"Дата вызова\") VALUES ('0000-00-00 29:59:59')",
        "CHECK constraint failed: Дата вызова: дата и время ГГГГ-ММ-ДД чч:мм:сс");
    // SQLite's own date() does not refuse this day but carries it over to 2024-03-01, so being
    // accepted by that function is not enough.
    ROW("30 February is refused", "INSERT INTO Vse(\"Дата рождения\") VALUES ('2024-02-30')",
        "CHECK constraint failed: Дата рождения: дата ГГГГ-ММ-ДД");
    ROW("29 February of a leap year is taken", "INSERT INTO Vse(\"Дата рождения\") VALUES ('2024-02-29')",
        "");
    // With the row for 0001-01-01 below, this fixes the lower edge: year 0 is out, year 1 is in.
    ROW("year 0000 is refused", "INSERT INTO Vse(\"Дата вызова\") VALUES ('0000-01-01 10:00:00')",
        "CHECK constraint failed: Дата вызова: дата и время ГГГГ-ММ-ДД чч:мм:сс");
    ROW("a negative year is refused", "INSERT INTO Vse(\"Дата рождения\") VALUES ('-0001-01-01')",
        "CHECK constraint failed: Дата рождения: дата ГГГГ-ММ-ДД");
    ROW("the first day of year 0001 is taken", "INSERT INTO Vse(\"Дата рождения\") VALUES ('0001-01-01')",
        "");
    // Clocks that jump from 02:00 to 03:00 skip this time. It must be stored all the same, so the
    // check may not convert it through a time zone.
    ROW("a time in a daylight-saving gap is a wall-clock time like any other",
        "INSERT INTO Vse(\"Дата вызова\") VALUES ('1985-03-31 02:30:00')", "");
    ROW("a sex other than М or Ж is refused", "INSERT INTO Vse(\"Пол\") VALUES ('X')",
        "CHECK constraint failed: Пол: М или Ж");
    ROW("a fractional brigade number is refused", "INSERT INTO Vse(\"Номер бригады\") VALUES (12.5)",
        "CHECK constraint failed: Номер бригады: целое число");
    // char(1) puts the control character U+0001 in front of the text. Going by the row's name,
    // that marks a key still being folded, and a client must not get past the guard by writing the
    // mark itself.
    ROW("a search key marked as half-folded is refused", "UPDATE Vse SET FindField = char(1) || 'кард'",
        "FindField follows \"Специализация бригады\" and cannot be written");
    // The fold of 'Кардио' is 'кардио', so 'x' is refused even though the specialization changes
    // in the same statement.
    ROW("a search key written with the specialization must be its fold",
        "UPDATE Vse SET \"Специализация бригады\" = 'Кардио', FindField = 'x'",
        "FindField follows \"Специализация бригады\" and cannot be written");
    // The rule is about the value, not the act of writing: the test's call holds 'Линейная', whose
    // fold this is.
    ROW("the fold itself may be written", "UPDATE Vse SET FindField = 'линейная'", "");
#undef ROW
}

void SchemaTest::everyWriterIsGuarded() {
    QFETCH(QString, sql);
    QFETCH(QString, error);
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная")});
    sqlite3* other = openOtherConnection(db.path());
    char* message = nullptr;
    sqlite3_exec(other, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // SQLite leaves message null when the statement ran, which becomes the empty text that such
    // rows expect. The text is copied before sqlite3_free, which must release it, as SQLite
    // allocated it.
    const QString raised = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    sqlite3_close(other);
    QCOMPARE(raised, error);
    // Holds for every row, refused or taken: call 1 keeps the key of its specialization, and a
    // call inserted by the row gets another number.
    QCOMPARE(db.value(QStringLiteral("SELECT FindField FROM Vse WHERE \"Код\" = 1")),
             QStringLiteral("линейная"));
}

void SchemaTest::deletedCallNumberIsNeverGivenAgain() {
    TestDatabase db;
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Кардиологическая")});
    // Deletes the highest number, the telling case: a plain SQLite integer key takes the highest
    // one present plus one and would give 2 again, while AUTOINCREMENT remembers it and gives 3.
    db.exec(QStringLiteral("DELETE FROM Vse WHERE \"Код\" = 2"));
    db.addCalls({QStringLiteral("Педиатрическая")});
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Код\" FROM Vse ORDER BY 1")),
             QStringList({QStringLiteral("1"), QStringLiteral("3")}));
}

// Runs the script to its end, waiting up to two minutes, and hands back the process so that the
// caller can read its exit code and error output. The caller owns it; the tests put it in a
// unique_ptr.
static QProcess* makeDatabase(const QStringList& arguments) {
    auto* process = new QProcess;
    process->start(QStringLiteral(AMBULOG_SOURCE_DIR "/scripts/make-database"), arguments);
    process->waitForFinished(120000);
    return process;
}

void SchemaTest::makeDatabaseRefusesAnExistingFile() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("existing.db"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not to be touched");
    // Closed so that the bytes are on disk before the script looks at the file.
    file.close();
    std::unique_ptr<QProcess> process(makeDatabase({path, QStringLiteral("--calls"), QStringLiteral("5")}));
    QCOMPARE(process->exitCode(), 1);
    QVERIFY(process->readAllStandardError().contains("already exists"));
    // Read again after the refusal: an exit code of 1 alone would not show that the file was left
    // whole.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not to be touched"));
}

void SchemaTest::makeDatabaseWritesRealisticCalls() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("demo.db"));
    std::unique_ptr<QProcess> process(makeDatabase({path, QStringLiteral("--calls"), QStringLiteral("500")}));
    QCOMPARE(process->exitCode(), 0);
    sqlite3* db = openOtherConnection(path);
    // A statement that does not prepare or return a row fails the test: a
    // malformed count would otherwise read as 0 and pass every "none" check.
    const auto number = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql, sqlite3_errmsg(db));
        if (sqlite3_step(statement) != SQLITE_ROW)
            qFatal("%s: no row: %s", sql, sqlite3_errmsg(db));
        const qint64 value = sqlite3_column_int64(statement, 0);
        // Must come before sqlite3_close, which refuses to close a connection that still has a
        // statement open.
        sqlite3_finalize(statement);
        return value;
    };
    QCOMPARE(number("SELECT count(*) FROM Vse"), 500);
    QVERIFY(number("SELECT count(*) FROM Specializaciy") >= 7);
    QVERIFY(number("SELECT count(*) FROM Deistviy") >= 5);
    // A call with no specialization is not counted, since NULL NOT IN (...) is not true in SQL.
    QCOMPARE(number("SELECT count(*) FROM Vse WHERE \"Специализация бригады\" NOT IN "
                    "(SELECT \"Специализация\" FROM Specializaciy)"),
             0);
    QCOMPARE(number("SELECT count(*) FROM Vse WHERE \"Действие\" NOT IN (SELECT \"Действие\" FROM Deistviy)"),
             0);
    // Pairs each call with the one numbered next and counts the pairs where time runs backwards.
    // The dates are texts from year to second, so comparing them as text compares them in time;
    // equal times pass.
    QCOMPARE(number("SELECT count(*) FROM Vse a JOIN Vse b ON b.\"Код\" = a.\"Код\" + 1 "
                    "WHERE b.\"Дата вызова\" < a.\"Дата вызова\""),
             0);
    QCOMPARE(number("SELECT count(*) FROM Vse WHERE \"Пол\" NOT IN ('М', 'Ж')"), 0);
    // Looks for the keyword in the stored CREATE statements; each of the three tables needs it for
    // its numbers not to come back after a deletion.
    QCOMPARE(number("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%AUTOINCREMENT%' "
                    "AND name IN ('Vse', 'Specializaciy', 'Deistviy')"),
             3);
    QVERIFY(number("SELECT count(DISTINCT \"Пол\") FROM Vse") == 2);
    const qint64 unknownBirth = number("SELECT count(*) FROM Vse WHERE \"Дата рождения\" IS NULL");
    // Some birth dates are unknown, but fewer than a tenth of the 500 calls.
    QVERIFY(unknownBirth > 0 && unknownBirth < 50);
    QVERIFY(number("SELECT count(*) FROM Vse WHERE \"ФИО пациента\" LIKE '%ё%'") > 0);
    // The length lost by removing the blanks is their number, and two blanks mean three names:
    // "Иванов Иван Иванович" has 20 characters, 18 without them.
    QCOMPARE(number("SELECT count(*) FROM Vse WHERE length(\"ФИО пациента\") - "
                    "length(replace(\"ФИО пациента\", ' ', '')) <> 2"),
             0);
    sqlite3_close(db);

    // The same arguments must give the same calls, so nothing in them may depend on the clock or
    // on a fresh random seed.
    const QString again = folder.filePath(QStringLiteral("again.db"));
    std::unique_ptr<QProcess> second(makeDatabase({again, QStringLiteral("--calls"), QStringLiteral("500")}));
    const QString everything = QStringLiteral("SELECT * FROM Vse ORDER BY 1");
    QCOMPARE(queryRows(again, everything), queryRows(path, everything));
}

// Each row: SQL another client sends, and the start of the server's refusal,
// which names the rule it broke.
void SchemaTest::serverRefusesWhatTheRulesForbid_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");
#define ROW(name, sql, refusal) QTest::newRow(name) << QStringLiteral(sql) << QStringLiteral(refusal)
    // PostgreSQL's answer for a generated column: the key is computed by the server, so it needs
    // no guard like the one on SQLite.
    ROW("the search key is the server's to write", "UPDATE Vse SET \"FindField\" = 'кард'",
        "column \"FindField\" can only be updated to DEFAULT");
    // The table shows as "vse" because the server folds unquoted names to small letters; quoted
    // column names keep theirs.
    ROW("sex is М or Ж", "INSERT INTO Vse (\"Пол\") VALUES ('X')",
        "new row for relation \"vse\" violates check constraint \"Пол: М или Ж\"");
    // Refused by the date type itself, before any constraint is tried. The next two rows are dates
    // PostgreSQL can hold, so there the table's own check has to refuse them.
    ROW("a day that does not exist", "INSERT INTO Vse (\"Дата рождения\") VALUES ('2023-02-30')",
        "date/time field value out of range: \"2023-02-30\"");
    ROW("a year the program cannot show", "INSERT INTO Vse (\"Дата вызова\") VALUES ('10000-01-01 10:00:00')",
        "new row for relation \"vse\" violates check constraint \"Дата вызова: год от 1 до 9999\"");
    ROW("a year before the era", "INSERT INTO Vse (\"Дата рождения\") VALUES ('0044-03-15 BC')",
        "new row for relation \"vse\" violates check constraint \"Дата рождения: год от 1 до 9999\"");
    ROW("a specialization longer than its column",
        "INSERT INTO Vse (\"Специализация бригады\") VALUES (repeat('х', 51))",
        "value too long for type character varying(50)");
    ROW("a reference needs its name", "INSERT INTO Deistviy DEFAULT VALUES",
        "null value in column \"Действие\" of relation \"deistviy\" violates not-null constraint");
    // The column is an identity that is always generated, so even a number not yet taken is turned
    // down.
    ROW("a key is the server's to give", "INSERT INTO Specializaciy VALUES (7, 'Хирургическая')",
        "cannot insert a non-DEFAULT value into column \"Код\"");
#undef ROW
}

void SchemaTest::serverRefusesWhatTheRulesForbid() {
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    TestDatabase db(postgresEngine);
    db.addCalls({QStringLiteral("Линейная")});
    QCOMPARE(db.refusal(sql), refusal);
    // The single row, unchanged, shows both that a refused insert added nothing and that a refused
    // update left the key alone.
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Пол\", \"FindField\" FROM Vse")),
             QStringList{QStringLiteral("М|линейная")});
}

void SchemaTest::serverKeysAreNotReused() {
    TestDatabase db(postgresEngine);
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Педиатрическая")});
    // The server draws numbers from a sequence, which a deletion does not wind back, so the next
    // call gets 3, as on SQLite.
    db.exec(QStringLiteral("DELETE FROM Vse WHERE \"Код\" = 2"));
    db.addCalls({QStringLiteral("Линейная")});
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Код\" FROM Vse ORDER BY 1")),
             QStringList({QStringLiteral("1"), QStringLiteral("3")}));
}

void SchemaTest::makeDatabaseFillsAnEmptyServerDatabaseOnce() {
    TestDatabase db(postgresEngine);
    db.addCalls({QStringLiteral("Линейная")});
    std::unique_ptr<QProcess> refused(
        makeDatabase({db.path(), QStringLiteral("--calls"), QStringLiteral("5")}));
    // One call is enough for the script to refuse, and the count below shows that it added none of
    // its five before doing so.
    QCOMPARE(refused->exitCode(), 1);
    QVERIFY(refused->readAllStandardError().contains("already holds"));
    QCOMPARE(db.callCount(), 1);

    // Empty again: the tables, and the journal with its functions.
    db.exec(QStringLiteral("DROP SCHEMA public CASCADE"));
    // Dropping the schema removed public itself, so it is made again, empty, for the script to
    // fill.
    db.exec(QStringLiteral("CREATE SCHEMA public"));
    std::unique_ptr<QProcess> process(
        makeDatabase({db.path(), QStringLiteral("--calls"), QStringLiteral("500")}));
    QCOMPARE(process->exitCode(), 0);
    QCOMPARE(db.callCount(), 500);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Specializaciy")), QStringLiteral("8"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Deistviy")), QStringLiteral("7"));
    // The journal is there, and starts after the demo calls.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Zhurnal")), QStringLiteral("0"));
    // IS DISTINCT FROM also counts a row where only one side is missing, which <> would pass over,
    // and takes two missing values as equal. COLLATE applies to the result of lower(), so it
    // settles how the two are compared, not how letters fold.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Vse WHERE \"FindField\" IS DISTINCT FROM "
                                     "lower(\"Специализация бригады\") COLLATE \"C\"")),
             QStringLiteral("0"));
    // The same calls as in a file made with the same count.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("demo.db"));
    std::unique_ptr<QProcess> file(makeDatabase({path, QStringLiteral("--calls"), QStringLiteral("500")}));
    const QString everything = QStringLiteral("SELECT * FROM Vse ORDER BY 1");
    // Compared as text, column by column, so both engines must also write dates and numbers in the
    // same form.
    QCOMPARE(db.rows(everything), queryRows(path, everything));
}

QTEST_GUILESS_MAIN(SchemaTest)
#include "tst_schema.moc"
