/*
 * Plays another SQLite client against the program's own query objects and compares the errors
 * raised, the rows stored and the rows shown. The largest test is a table of small scripts: the
 * row's "before" SQL runs, the program loads the calls, the other side acts, and the user's steps
 * follow one by one, with errors collected rather than ending the case. Locks held by the other
 * side are released before the file is read back. Two further tests cover a file replaced while
 * two windows have it open, and the messages shown at start for a file the program did not expect.
 */
#include "DataComponents.h"
#include "EngineHandles.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"
#include "WindowSet.h"

#include "calls/OpeningNotice.h"
#include "controls/QueryModel.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "register/CallSearch.h"
#include "register/Unit2.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <sqlite3.h>

// The call database shared with other writers: another SQLite client writing
// the same file, faults in the middle of a save, odd values. Each case says
// what the other side does, what the user does, and what the file and the
// grid hold afterwards. Every case runs on a file made by today's schema and
// on one made by the previous schema.

namespace {

const QString number = QStringLiteral("Номер бригады");
const QString address = QStringLiteral("Адрес");
const QString newSchema = QStringLiteral(AMBULOG_CALLS_SQL "/sqlite/schema.sql");
const QString oldSchema = QStringLiteral(AMBULOG_SOURCE_DIR "/tests/fixtures/old-schema.sql");

// The messages are compared whole, so a change of wording in the program has to be made here too.
const QString changedElsewhere = QStringLiteral(
    "Запись изменена на другом рабочем месте, показаны её новые значения. Ваши изменения не "
    "записаны: сохраните ещё раз, чтобы записать их поверх, или нажмите Esc, чтобы отменить их");
const QString deletedElsewhere = QStringLiteral(
    "Запись удалена на другом рабочем месте. Ваши значения оставлены в новой записи: сохраните "
    "её, чтобы записать снова, или нажмите Esc, чтобы отменить");
const QString notDeleted = QStringLiteral("Запись изменена на другом рабочем месте и не удалена, показаны её "
                                          "новые значения. Удалите её ещё раз, если она больше не нужна");
const QString alreadyDeleted = QStringLiteral("Запись уже удалена на другом рабочем месте");
const QString notEditing = QStringLiteral("ADOQuery1: Dataset not in edit or insert mode");
// SQLite's own text for SQLITE_BUSY, expected unchanged from a save that could not commit.
const QString locked = QStringLiteral("database is locked");

// Runs a script on a connection of its own, as another SQLite client would.
void runElsewhere(const QString& path, const QString& script) {
    sqlite3* db = openOtherConnection(path);
    char* error = nullptr;
    const int result = sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &error);
    // sqlite3_exec leaves the pointer null on success. The text is copied here because the next
    // line frees SQLite's buffer.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    if (result != SQLITE_OK)
        qFatal("%s: %s", qPrintable(script), qPrintable(message));
}

// Another client's write the moment the program is done, as another
// workstation saving at once would: it waits for no lock, so a lock the
// program still holds fails it with the engine's message.
void writeElsewhere(const QString& path) {
    // Sets the address to itself: the statement needs the write lock like any other update, yet
    // leaves the rows as the table of cases expects them.
    sqlite3* db = openOtherConnection(path);
    const int result =
        sqlite3_exec(db, "UPDATE Vse SET \"Адрес\" = \"Адрес\" WHERE \"Код\" = 2", nullptr, nullptr, nullptr);
    // The message belongs to the connection and has to be read before the connection is closed.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    // Thrown, not fatal as in runElsewhere(), so that the step loop collects it among the errors
    // the case compares.
    if (result != SQLITE_OK)
        throw DatabaseError(message);
}

// Another connection that takes the file's lock at a chosen moment of the
// program's save: right after the program's write statement has finished,
// as soon as the file lets it.
struct OtherConnection {
    explicit OtherConnection(const QString& path)
        : db(openOtherConnection(path)) {}
    // Lets go of the program's connection first, because the trace callback holds a pointer to
    // this object. An instance therefore has to be destroyed before the connection it watches.
    ~OtherConnection() {
        release();
        sqlite3_close(db);
    }
    // SQLite keeps one trace callback per connection, so this replaces any set before. The profile
    // event arrives when a statement finishes, with the statement itself as an argument.
    void lockAfterWrite(sqlite3* program) {
        watched = program;
        sqlite3_trace_v2(program, SQLITE_TRACE_PROFILE, &OtherConnection::finished, this);
    }
    // BEGIN alone takes no lock; the SELECT does, and the open transaction keeps it. With a
    // rollback journal a writer can then prepare its change but cannot commit it.
    void holdReadLock() {
        QCOMPARE(sqlite3_exec(db, "BEGIN; SELECT count(*) FROM Vse", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // May be called repeatedly: as a step, at the end of the case and from the destructor. Both
    // halves check first whether there is anything to undo, since ROLLBACK outside a transaction
    // is an error.
    void release() {
        if (watched)
            sqlite3_trace_v2(watched, 0, nullptr, nullptr);
        watched = nullptr;
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Static because SQLite takes a plain function pointer; the object comes back through the
    // context. The write only sets a flag, and the lock is tried when a later statement finishes.
    // If the program still holds the file, BEGIN EXCLUSIVE fails, autocommit stays on and the next
    // finished statement tries again. Once it succeeds, autocommit is off and the attempts stop.
    static int finished(unsigned, void* context, void* statement, void*) {
        auto* self = static_cast<OtherConnection*>(context);
        const QByteArray sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // The match is on upper-case words at the very start of the SQL, so a write that began in
        // another way would not be noticed.
        if (sql.startsWith("INSERT") || sql.startsWith("UPDATE") || sql.startsWith("DELETE"))
            self->written = true;
        else if (self->written && sqlite3_get_autocommit(self->db))
            sqlite3_exec(self->db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        return 0;
    }

    sqlite3* db;
    // Not owned; null while no trace is set.
    sqlite3* watched = nullptr;
    bool written = false;
};

// Puts another file in place of the one at the path, as an administrator
// may: a copy of it made through the engine's backup (so that it holds what
// the log beside a file in WAL mode holds too), with the second call's
// address changed, moved over it.
void replaceWithChangedCopy(const QString& path) {
    // Beside the original, so that both names are on one file system and the rename can replace
    // the file in a single step.
    const QString copy = path + QStringLiteral(".new");
    sqlite3* from = openOtherConnection(path);
    sqlite3* to = nullptr;
    QCOMPARE(sqlite3_open(copy.toUtf8().constData(), &to), SQLITE_OK);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    QVERIFY2(backup, sqlite3_errmsg(to));
    // -1 copies the remaining pages in one call, so anything but SQLITE_DONE means the copy is
    // incomplete.
    QCOMPARE(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    // The backup has to be finished before the connections are closed, as sqlite3_close refuses a
    // connection with a backup still open.
    QCOMPARE(sqlite3_backup_finish(backup), SQLITE_OK);
    sqlite3_close(to);
    sqlite3_close(from);
    runElsewhere(copy, QStringLiteral("UPDATE Vse SET \"Адрес\" = 'в новом файле' WHERE \"Код\" = 2"));
    // rename() replaces an existing target, which QFile::rename refuses to do. A connection opened
    // earlier keeps its handle on the old file, which no longer has this name.
    QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0);
}

// typeof() tells apart values that look alike as text: an address kept as a blob ends in "|blob",
// a plain one in "|text". Ordering by "Код" puts a newly stored call last, while the grid shows it
// first.
QStringList storedCalls(const QString& path) {
    return queryRows(path, QStringLiteral("SELECT \"Номер бригады\", typeof(\"Номер бригады\"), \"Адрес\", "
                                          "typeof(\"Адрес\") FROM Vse ORDER BY \"Код\""));
}

} // namespace

class TrustTest : public QObject {
    Q_OBJECT

private slots:
    void otherWriters_data();
    void otherWriters();
    void aFileReplacedUnderTwoWindowsIsReadAsItIsNow_data();
    void aFileReplacedUnderTwoWindowsIsReadAsItIsNow();
    void anUnexpectedFileIsNamedOnceAtStart_data();
    void anUnexpectedFileIsNamedOnceAtStart();
};

void TrustTest::otherWriters_data() {
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("journal");   // the file's journal mode
    QTest::addColumn<QString>("before");    // what another client stores before the program reads
    QTest::addColumn<QString>("meanwhile"); // what happens after the read, or at step "meanwhile"
    QTest::addColumn<QStringList>("steps"); // what the user does
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("file");  // number, its type, address, its type; by "Код"
    QTest::addColumn<QStringList>("shown"); // the grid: number|address
    QTest::addColumn<int>("state");
    const int browse = int(Query::State::Browse), edit = int(Query::State::Edit),
              insert = int(Query::State::Insert);
    // These two repeat the calls that otherWriters() adds, as storedCalls() reads them back; the
    // two places have to change together.
    const QString first = QStringLiteral("5|integer|ул. Ленина, д. 1|text");
    const QString second = QStringLiteral("7|integer|ул. Мира, д. 2|text");
    const QString oddTypes = QStringLiteral("PRAGMA ignore_check_constraints = ON; ");
    // Touches the address while the user types a brigade number, so a save over the conflict shows
    // both: 9 from the user and 'чужой' from the other client.
    const QString changeFirst = QStringLiteral("UPDATE Vse SET \"Адрес\" = 'чужой' WHERE \"Код\" = 1");
    const QString deleteFirst = QStringLiteral("DELETE FROM Vse WHERE \"Код\" = 1");
    // "edit;type Номер бригады=9;post" becomes three steps. Empty parts are skipped, so "" gives
    // an empty list, meaning no grid rows. A semicolon cannot be part of a value.
    const auto list = [](const char* text) {
        return QString::fromUtf8(text).split(u';', Qt::SkipEmptyParts);
    };
    for (const QString& schema : {newSchema, oldSchema}) {
        const char* made = schema == newSchema ? "" : " (file of the previous schema)";
        // Most cases meet a file with the rollback journal; what happens to the
        // file under its path meets one in WAL mode too, whose log the engine
        // keeps beside the path, not in the file.
        const QStringList bothJournals = {QStringLiteral("delete"), QStringLiteral("wal")};
        // Adds one row per journal mode, and the outer loop repeats that per schema: a case with
        // both journals gives four rows. The suffixes for mode and schema keep their names apart.
        const auto row = [&](const char* name, const QString& before, const QString& meanwhile,
                             const char* steps, const QStringList& errors, const QStringList& file,
                             const char* shown, int state,
                             const QStringList& journals = {QStringLiteral("delete")}) {
            for (const QString& journal : journals) {
                const QByteArray mode = journal == u"wal" ? ", the file in WAL mode" : "";
                QTest::newRow((QByteArray(name) + mode + made).constData())
                    << schema << journal << before << meanwhile << list(steps) << errors << file
                    << list(shown) << state;
            }
        };
        // A save is reported as it happened.
        row("a lock taken right after the update is written does not fail the save", {}, "lock after write",
            "edit;type Номер бригады=9;post", {}, {"9|integer|ул. Ленина, д. 1|text", second},
            "9|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        // The second post is there to fail: the first has already stored the call and left insert
        // mode, so a repeated save must not add the call again.
        row("a lock taken right after the insert is written stores the call once", {}, "lock after write",
            "insert;type Адрес=Новый;post;release;post", {notEditing},
            {first, second, "<null>|null|Новый|text"}, "|Новый;5|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        row("a lock taken right after the delete is written does not fail the delete", {}, "lock after write",
            "remove", {}, {second}, "7|ул. Мира, д. 2", browse);
        // Unlike the case with the lock after the insert, here the first post is the one that
        // fails. The query has to stay in insert mode for the second post to store the call after
        // the release.
        row("a reader holding the file at commit leaves it unchanged and the call pending, then stored once",
            {}, "reader lock", "insert;type Адрес=Новый;post;release;post", {locked},
            {first, second, "<null>|null|Новый|text"}, "|Новый;5|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        // Values stored in a type the column does not declare.
        row("a call with a blob address can be changed",
            oddTypes + "UPDATE Vse SET \"Адрес\" = CAST('ул. Ленина, д. 1' AS BLOB) WHERE \"Код\" = 1", {},
            "edit;type Номер бригады=9;post", {}, {"9|integer|ул. Ленина, д. 1|blob", second},
            "9|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        // SQLite cannot turn '12a' into a number, so the column keeps it as text. The save changes
        // only the address and must leave both that value and its type alone.
        row("a call with brigade number 12a can be changed",
            oddTypes + "UPDATE Vse SET \"Номер бригады\" = '12a' WHERE \"Код\" = 1", {},
            "edit;type Адрес=Новый;post", {}, {"12a|text|Новый|text", second}, "12a|Новый;7|ул. Мира, д. 2",
            browse);
        // The second save starts from the row as the first one left it, so a type altered by the
        // first would show up here.
        row("a call holding a blob, a real and text in an integer column is saved twice, each kept as stored",
            oddTypes +
                "UPDATE Vse SET \"Адрес\" = CAST('ул. Ленина, д. 1' AS BLOB), \"Номер бригады\" = '12a', "
                "\"ФИО пациента\" = 12.5 WHERE \"Код\" = 1",
            {}, "edit;type Пол=Ж;post;edit;type Пол=М;post", {}, {"12a|text|ул. Ленина, д. 1|blob", second},
            "12a|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        row("a call with brigade number 12.5 can be deleted",
            oddTypes + "UPDATE Vse SET \"Номер бригады\" = 12.5 WHERE \"Код\" = 1", {}, "remove", {},
            {second}, "7|ул. Мира, д. 2", browse);
        // 0.1 + 0.2 is stored as 0.30000000000000004; written with fifteen digits it becomes 0.3,
        // a different number, and a search for the row by that value would miss it.
        row("a number that fifteen digits do not give back exactly can be deleted",
            oddTypes + "UPDATE Vse SET \"Номер бригады\" = 0.1 + 0.2 WHERE \"Код\" = 1", {}, "remove", {},
            {second}, "7|ул. Мира, д. 2", browse);
        // A conflict has a way on.
        row("a row changed elsewhere shows its new values and keeps the typed ones", {}, changeFirst,
            "edit;type Номер бригады=9;post", {changedElsewhere}, {"5|integer|чужой|text", second},
            "5|чужой;7|ул. Мира, д. 2", edit);
        // The second post starts from the values shown after the conflict, so it goes through.
        // Only the typed number is written, and the other client's address stays.
        row("saving again after a conflict writes the typed values over the new ones", {}, changeFirst,
            "edit;type Номер бригады=9;post;post", {changedElsewhere}, {"9|integer|чужой|text", second},
            "9|чужой;7|ул. Мира, д. 2", browse);
        // Moving away saves the pending edit by itself, with the same result as a second post.
        row("moving to another row after a conflict writes the typed values over the new ones", {},
            changeFirst, "edit;type Номер бригады=9;post;move", {changedElsewhere},
            {"9|integer|чужой|text", second}, "9|чужой;7|ул. Мира, д. 2", browse);
        row("cancelling after a conflict drops the typed values and shows the new ones", {}, changeFirst,
            "edit;type Номер бригады=9;post;cancel", {changedElsewhere}, {"5|integer|чужой|text", second},
            "5|чужой;7|ул. Мира, д. 2", browse);
        // The typed 9 and the old address are in the grid only; the file holds just the second
        // call until the user saves again.
        row("a row deleted elsewhere is said to be deleted and its values wait in a new row", {}, deleteFirst,
            "edit;type Номер бригады=9;post", {deletedElsewhere}, {second},
            "9|ул. Ленина, д. 1;7|ул. Мира, д. 2", insert);
        // The call gets a new "Код" and so comes after the second one in the file, though the grid
        // still shows it on top.
        row("saving a row deleted elsewhere again stores it as a new call", {}, deleteFirst,
            "edit;type Номер бригады=9;post;post", {deletedElsewhere},
            {second, "9|integer|ул. Ленина, д. 1|text"}, "9|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        // The first remove only refreshes the row and reports the change; the second deletes it,
        // now that the user has seen the new values.
        row("a row changed elsewhere is not deleted before the user sees it, and then is", {}, changeFirst,
            "remove;remove", {notDeleted}, {second}, "7|ул. Мира, д. 2", browse);
        row("deleting a row deleted elsewhere says so and drops it from the grid", {}, deleteFirst, "remove",
            {alreadyDeleted}, {second}, "7|ул. Мира, д. 2", browse);
        // The file the program works on is the file at the path.
        row("a save after the file was replaced goes into the file now at the path", {}, "replace file",
            "edit;type Номер бригады=9;post", {},
            {"9|integer|ул. Ленина, д. 1|text", "7|integer|в новом файле|text"},
            "9|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse, bothJournals);
        row("a search after the file was replaced shows the new file's calls", {}, "replace file", "search",
            {}, {first, "7|integer|в новом файле|text"}, "5|ул. Ленина, д. 1;7|в новом файле", browse,
            bothJournals);
        // The expected file list is empty because nothing may exist at the path afterwards. The
        // typed 9 stays in the grid and the query stays in edit, so the user's input is not lost.
        row("a save after the file was deleted writes nothing and names the path", {}, "delete file",
            "edit;type Номер бригады=9;post", {"{path}: unable to open database file"}, {},
            "9|ул. Ленина, д. 1;7|ул. Мира, д. 2", edit, bothJournals);
        row("a search after the file was deleted shows no old rows and names the path", {}, "delete file",
            "search", {"{path}: unable to open database file"}, {}, "", int(Query::State::Closed),
            bothJournals);
        // The program keeps its write statements from one save to the next:
        // what another client did to the file in between is what the next save meets.
        const char* twoSaves = "edit;type Номер бригады=9;post;meanwhile;edit;type Номер бригады=11;post";
        row("a save after another client added a column writes the call", {},
            "ALTER TABLE Vse ADD COLUMN \"Примечание\" TEXT", twoSaves, {},
            {"11|integer|ул. Ленина, д. 1|text", second}, "11|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        // The trigger is created between the saves, so only the second fires it. The grid must
        // show 'проверен', a value the user never typed, so the row has to be read back after the
        // update.
        row("a save after another client added a trigger runs the trigger", {},
            "CREATE TRIGGER checked AFTER UPDATE OF \"Номер бригады\" ON Vse "
            "BEGIN UPDATE Vse SET \"Адрес\" = 'проверен' WHERE \"Код\" = new.\"Код\"; END",
            twoSaves, {}, {"11|integer|проверен|text", second}, "11|проверен;7|ул. Мира, д. 2", browse);
        row("a save after the file was replaced since the last save goes into the file now at the path", {},
            "replace file", twoSaves, {},
            {"11|integer|ул. Ленина, д. 1|text", "7|integer|в новом файле|text"},
            "11|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse, bothJournals);
        // The moved file holds 9 from the first save, while the 11 stays pending in the grid.
        row("a save after the file was moved away names the path, and the moved file keeps the save before",
            {}, "move file", twoSaves, {"{path}: unable to open database file"},
            {"9|integer|ул. Ленина, д. 1|text", second}, "11|ул. Ленина, д. 1;7|ул. Мира, д. 2", edit,
            bothJournals);
        // Nor does anything kept hold the file: another client writes at once.
        row("another client can write right after a save", {}, {},
            "edit;type Номер бригады=9;post;write elsewhere", {}, {"9|integer|ул. Ленина, д. 1|text", second},
            "9|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        row("another client can write right after an insert", {}, {},
            "insert;type Адрес=Новый;post;write elsewhere", {}, {first, second, "<null>|null|Новый|text"},
            "|Новый;5|ул. Ленина, д. 1;7|ул. Мира, д. 2", browse);
        // The query is still in edit after the conflict, yet the failed save must not leave a
        // transaction open behind it.
        row("another client can write right after a save met a row changed elsewhere", {}, changeFirst,
            "edit;type Номер бригады=9;post;write elsewhere", {changedElsewhere},
            {"5|integer|чужой|text", second}, "5|чужой;7|ул. Мира, д. 2", edit);
    }
}

// Prepares the file, loads the calls as a window would, runs the steps and then compares errors,
// file, grid and state. The objects that stand for the program are declared before the other
// connection, so they outlive it.
void TrustTest::otherWriters() {
    QFETCH(QString, schema);
    QFETCH(QString, journal);
    QFETCH(QString, before);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, file);
    QFETCH(QStringList, shown);
    QFETCH(int, state);
    TestDatabase db(sqliteEngine, schema);
    const QString path = db.path();
    const QString moved = path + QStringLiteral(".moved");
    QCOMPARE(queryRows(path, QStringLiteral("PRAGMA journal_mode = ") + journal), QStringList{journal});
    const QString specialization = QStringLiteral("Специализация бригады");
    // The order of these two calls matters: the scripts address them as "Код" 1 and 2.
    db.addCall({{number, 5},
                {address, QStringLiteral("ул. Ленина, д. 1")},
                {specialization, QStringLiteral("Линейная")}});
    db.addCall({{number, 7},
                {address, QStringLiteral("ул. Мира, д. 2")},
                {specialization, QStringLiteral("Линейная")}});
    if (!before.isEmpty())
        runElsewhere(path, before);

    QObject owner;
    const DataComponents parts = addDataComponents(&owner, QStringLiteral("SELECT * FROM Vse"));
    loadComponents(&owner);
    Query& query = *parts.query;
    QueryModel grid;
    grid.setQuery(&query);
    OtherConnection other(path);

    // A few words name actions; other non-empty text is run as SQL. A new action needs its own
    // branch above the last one, or its name would go to SQLite as a statement.
    const auto happenMeanwhile = [&] {
        if (meanwhile == u"lock after write") {
            other.lockAfterWrite(sqliteHandle(*parts.connection));
        } else if (meanwhile == u"reader lock") {
            other.holdReadLock();
        } else if (meanwhile == u"replace file") {
            replaceWithChangedCopy(path);
        } else if (meanwhile == u"delete file") {
            QVERIFY(QFile::remove(path));
        } else if (meanwhile == u"move file") {
            QVERIFY(QFile::rename(path, moved));
        } else if (!meanwhile.isEmpty()) {
            runElsewhere(path, meanwhile);
        }
    };
    // Cases without a "meanwhile" step have the other side act now, after the calls are read and
    // before the user's first step.
    if (!steps.contains(QStringLiteral("meanwhile")))
        happenMeanwhile();

    QStringList raised;
    for (const QString& step : std::as_const(steps)) {
        // An error ends only its own step. Cases such as "post;post" rely on this, as the second
        // save follows a failed one.
        const QString error = attempt([&] {
            if (step == u"edit")
                query.edit();
            else if (step == u"insert")
                query.insert();
            else if (step == u"post")
                query.post();
            else if (step == u"remove")
                query.remove();
            else if (step == u"cancel")
                query.cancel();
            else if (step == u"move")
                query.moveTo(query.currentRow() == 0 ? 1 : 0);
            else if (step == u"release")
                other.release();
            else if (step == u"search")
                searchCalls(query, QString());
            else if (step == u"meanwhile")
                happenMeanwhile();
            else if (step == u"write elsewhere")
                writeElsewhere(path);
            else if (step.startsWith(u"type ")) {
                // Skips the five characters of "type " and splits at the first '=': "type Номер
                // бригады=9" sets the field "Номер бригады" to "9".
                const QString assignment = step.mid(5);
                const qsizetype equals = assignment.indexOf(u'=');
                query.setText(query.fieldByName(assignment.left(equals)).index, assignment.mid(equals + 1));
            } else {
                QFAIL(qPrintable(step));
            }
        });
        if (!error.isEmpty())
            raised << error;
    }
    // A lock still held here would make reading the file back fail.
    other.release();
    errors.replaceInStrings(QStringLiteral("{path}"), path);
    QCOMPARE(raised, errors);
    const QString kept = meanwhile == u"move file" ? moved : path;
    // A deleted file has no rows to compare. Had the program created a new file at the path, this
    // check would run and fail.
    if (QFile::exists(kept))
        QCOMPARE(storedCalls(kept), file);
    // Reads through the model, as a view would. A null number displays as empty text, so a new
    // call without one reads "|Новый".
    QStringList rows;
    for (int row = 0; row < grid.rowCount(); ++row)
        rows << grid.index(row, query.fieldByName(number).index).data().toString() + u'|' +
                    grid.index(row, query.fieldByName(address).index).data().toString();
    QCOMPARE(rows, shown);
    QCOMPARE(int(query.state()), state);
}

void TrustTest::aFileReplacedUnderTwoWindowsIsReadAsItIsNow_data() {
    QTest::addColumn<QString>("journal");
    QTest::newRow("a file with the rollback journal") << QStringLiteral("delete");
    QTest::newRow("a file in WAL mode") << QStringLiteral("wal");
}

// Every window has a connection of its own to the file. One still reading
// the old file in the background, after another saved into it, must not keep
// the old file's log in the way of the new file: the saving window's next
// save and the reading window's next search meet the file now at the path.
void TrustTest::aFileReplacedUnderTwoWindowsIsReadAsItIsNow() {
    QFETCH(QString, journal);
    const TestDatabase db(sqliteEngine);
    const QString path = db.path();
    QCOMPARE(queryRows(path, QStringLiteral("PRAGMA journal_mode = ") + journal), QStringList{journal});
    // Enough rows that a read in slices is still going on when the file is replaced. The rows have
    // no brigade number, hence the "<null>" expected below.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
                           "INSERT INTO Vse (\"Адрес\") SELECT 'addr' || i FROM n"));
    const QString firstTwo = QStringLiteral("SELECT * FROM Vse WHERE \"Код\" <= 2");

    QObject savingWindow;
    const DataComponents saving = addDataComponents(&savingWindow, firstTwo);
    loadComponents(&savingWindow);
    const int addressColumn = saving.query->fieldByName(address).index;
    // This save comes before the replacement, so in WAL mode there is a log beside the path for
    // the old file.
    saving.query->edit();
    saving.query->setText(addressColumn, QStringLiteral("до замены"));
    saving.query->post();
    QObject readingWindow;
    const DataComponents reading =
        addDataComponents(&readingWindow, QStringLiteral("SELECT * FROM Vse"), false);
    loadComponents(&readingWindow);
    // Set before open(), which starts the reading.
    reading.query->setReadsInSlices(true);
    reading.query->open();
    // If the read had already ended, no window would be holding the old file and the rest would
    // prove nothing.
    QVERIFY(reading.query->readingRows());

    replaceWithChangedCopy(path);
    saving.query->edit();
    saving.query->setText(saving.query->fieldByName(number).index, QStringLiteral("9"));
    saving.query->post();
    const QString firstTwoStored =
        QStringLiteral("SELECT \"Номер бригады\", \"Адрес\" FROM Vse WHERE \"Код\" <= 2 ORDER BY \"Код\"");
    // The first row joins the address saved before the replacement, carried over by the copy, with
    // the number saved after it. The second row shows that this is the new file.
    QCOMPARE(queryRows(path, firstTwoStored), (QStringList{"9|до замены", "<null>|в новом файле"}));
    reading.query->reopen(firstTwo, {});
    QCOMPARE(reading.query->recordCount(), 2);
    // Rows count from 0, so this is the call with "Код" 2. The column index from the other window
    // fits, as both queries select the same columns.
    QCOMPARE(reading.query->displayText(1, addressColumn), QStringLiteral("в новом файле"));
}

// Each row: what another program made of the file before the program
// starts (made with the sqlite3 client), and what the program then says,
// once for all its windows, each "%1" the file's path; whether it goes on.
void TrustTest::anUnexpectedFileIsNamedOnceAtStart_data() {
    QTest::addColumn<QString>("made");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("goesOn");
    // Two places to fill: the rows put the reason into %2 and pass "%1" for the first, which
    // leaves that marker in the text for the path. Both arguments go in at once, so the restored
    // "%1" is not filled by the second.
    const QString newer = QStringLiteral(
        "Файл базы вызовов «%1» записан более новой версией программы или другой программой (%2). Программа "
        "работает с ним и дальше, но только со своими таблицами; то, что добавила другая программа, она не "
        "видит и не меняет.");
    QTest::newRow("a file in WAL mode on a local disk, as the program's files are made")
        << "PRAGMA journal_mode = WAL" << QStringList() << true;
    QTest::newRow("a file a newer version wrote")
        << "PRAGMA user_version = 999" << QStringList{newer.arg(u"%1", u"номер версии схемы 999")} << true;
    QTest::newRow("a table of another program")
        << "CREATE TABLE Kopii (fio TEXT)"
        << QStringList{newer.arg(u"%1", u"таблицы, которых программа не знает: «Kopii»")} << true;
    // WHERE 0 matches no row, so the trigger changes nothing; its presence alone has to bring the
    // message.
    QTest::newRow("a trigger of another program on the calls")
        << "CREATE TRIGGER kopiya AFTER INSERT ON Vse BEGIN UPDATE Deistviy SET \"Действие\" = "
           "new.\"ФИО пациента\" WHERE 0; END"
        << QStringList{QStringLiteral("В файле базы вызовов «%1» есть триггеры, которых программа не делала: "
                                      "«kopiya». Они срабатывают "
                                      "при сохранениях программы и могут записывать данные пациентов куда "
                                      "угодно; программа работает "
                                      "дальше и их не трогает. Сообщите администратору.")}
        << true;
    // Two messages are expected, in this order: the renamed table is unknown to the program, and
    // "Vse" is now a view.
    QTest::newRow("calls that are a view")
        << "ALTER TABLE Vse RENAME TO Vyzovy; CREATE VIEW Vse AS SELECT * FROM Vyzovy"
        << QStringList{newer.arg(u"%1", u"таблицы, которых программа не знает: «Vyzovy»"),
                       QStringLiteral("В файле базы вызовов «%1» вызовы («Vse») — не таблица. Программа "
                                      "показывает то, что в нём есть, но сохранить вызовы и вести журнал "
                                      "изменений не может. Сообщите администратору.")}
        << true;
    // An empty script stands for cutting the file to zero bytes. This is the one row where the
    // query must not open.
    QTest::newRow("an empty file")
        << QString()
        << QStringList{QStringLiteral(
               "Файл «%1» пуст: в нём нет базы вызовов, и программа с ним не работает. "
               "Сообщите администратору: нужен файл базы вызовов.")}
        << false;
}

void TrustTest::anUnexpectedFileIsNamedOnceAtStart() {
    QFETCH(QString, made);
    QFETCH(QStringList, told);
    QFETCH(bool, goesOn);
    // Comes before the windows are made, so that what an earlier row was told does not count for
    // this one.
    forgetWhatWasToldForTests();
    QString path;
    // The callback changes the file before the windows open it, and notes the path, which is not
    // known earlier.
    WindowSet windows([&](TestDatabase& db) {
        path = db.path();
        if (made.isEmpty()) {
            QFile(path).resize(0);
            return;
        }
        QProcess sqlite;
        // The script goes as a single argument without a shell, so its quotes need no escaping.
        // The sqlite3 client has to be installed.
        sqlite.start(QStringLiteral("sqlite3"), {path, made});
        QVERIFY(sqlite.waitForFinished());
        QCOMPARE(sqlite.exitCode(), 0);
    });
    for (QString& text : told)
        text = text.arg(path);
    // The whole list is compared, so a message repeated by a second window fails the test just as
    // a missing one does.
    QCOMPARE(windows.errors.texts(), told);
    QCOMPARE(Form2->ADOQuery1->active(), goesOn);
}

QTEST_MAIN(TrustTest)
#include "tst_trust.moc"
