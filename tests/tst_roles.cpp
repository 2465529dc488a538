#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "app/Application.h"
#include "calls/Journal.h"
#include "db/DatabasePath.h"
#include "db/Error.h"
#include "db/Query.h"
#include "program/ProgramWindows.h"

#include <QProcess>
#include <QTest>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A login of the server made as the administrator makes one, and given its
// role by make-database. It signs in with the password the test server's
// own login has, which libpq's environment already gives.
void addLogin(const TestDatabase& db, const QString& login, const QString& roleOption) {
    // Roles belong to the whole server, not to one database, so ivanova may still be there from an
    // earlier test or data row. The block then swallows duplicate_object and leaves the role as it
    // is.
    db.exec(QStringLiteral("DO $$ BEGIN CREATE ROLE %1 LOGIN PASSWORD '%2'; "
                           "EXCEPTION WHEN duplicate_object THEN NULL; END $$")
                .arg(login, qEnvironmentVariable("PGPASSWORD")));
    // Runs even when the role was already there, because rights on tables are held in each
    // database apart.
    QProcess grant;
    grant.start(QStringLiteral(AMBULOG_SOURCE_DIR "/scripts/make-database"), {db.path(), roleOption, login});
    // The exit code means something only once the process has ended. With no argument the wait
    // gives up after 30 seconds and returns false.
    QVERIFY(grant.waitForFinished());
    QVERIFY2(grant.exitCode() == 0, grant.readAllStandardError().constData());
}

// A session of a login of its own on the test database, as psql would hold one.
class Session {
public:
    Session(const TestDatabase& db, const QString& login) {
        // Kept in named variables because values holds bare pointers into them, which must stay
        // good until PQconnectdbParams returns.
        const QByteArray database = db.path().toUtf8();
        const QByteArray user = login.toUtf8();
        const char* keywords[] = {"dbname", "user", "client_encoding", nullptr};
        const char* values[] = {database.constData(), user.constData(), "UTF8", nullptr};
        // The 1 lets dbname be a whole connection string, which libpq takes apart. Of a keyword
        // given twice the last one counts, so user, standing after dbname, wins over a user in
        // that string.
        connection_ = PQconnectdbParams(keywords, values, 1);
        // Stops the whole run: without a connection every statement would fail, and a failed
        // sign-in could pass for a refusal by the rules.
        if (PQstatus(connection_) != CONNECTION_OK)
            qFatal("cannot sign in as %s: %s", user.constData(), PQerrorMessage(connection_));
    }
    ~Session() { PQfinish(connection_); }
    // The server's message for a statement it refuses; empty when it ran.
    QString run(const QString& sql) const {
        // Several statements in one string run as one transaction: if the second is refused, the
        // first is undone as well.
        PGresult* result = PQexec(connection_, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return {};
        // The message is kept by the connection, not by the result, so it can still be read after
        // PQclear. It ends in a line break, which trimmed() takes off.
        return QString::fromUtf8(PQerrorMessage(connection_)).trimmed();
    }

private:
    // One connection for the object's whole life, so a temporary table or a SET left by one run()
    // still holds in the next.
    pg_conn* connection_;
};

// The call database named for a login, before the components open it.
struct SignedIn {
    SignedIn(const TestDatabase& db, const QString& login, const QString& host) {
        setCallDatabasePath(db.path() + QStringLiteral("?user=") + login +
                            (host.isEmpty() ? QString() : QStringLiteral("&host=") + host));
    }
};

// The program's data components, signed in as a login.
struct Register : SignedIn, DataWindow {
    Register(const TestDatabase& db, const QString& login, const QString& host = {})
        : SignedIn(db, login, host) {}
};

// A port of this machine that answers no connect, as the server of a machine
// that died: its listener's queue is full, so the kernel drops every try.
class SilentPort {
public:
    SilentPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* named = reinterpret_cast<sockaddr*>(&address);
        if (bind(listener_, named, size) != 0 || listen(listener_, 0) != 0 ||
            getsockname(listener_, named, &size) != 0 || ::connect(filler_, named, size) != 0)
            qFatal("cannot make a port that answers nothing");
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() {
        close(filler_);
        close(listener_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }

private:
    int listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int filler_ = socket(AF_INET, SOCK_STREAM, 0);
    int port_ = 0;
};

// Gives one line for an entry, such as "UPDATE 1 ivanova": the operation, the call's number and
// the login, oldest entry first.
const QString entries = QStringLiteral(
    "SELECT \"Операция\" || ' ' || \"Код\" || ' ' || \"Пользователь\" FROM Zhurnal ORDER BY \"Номер\"");

} // namespace

class RolesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aStaffLoginsSavesAreJournaledUnderItsName();
    void aStaffLoginCannotHideAChange_data();
    void aStaffLoginCannotHideAChange();
    void aStaffLoginMakesNoTemporaryTable();
    void aStaffLoginCannotChooseANumber_data();
    void aStaffLoginCannotChooseANumber();
    void onlyStaffRestoreAndOnlyADeletion();
    void aReadOnlyLoginsSaveIsRefused();
    void theServerNamedAfterOneThatNeverAnswersIsReached();
    void aFailedStartIsOneBoxInItsOwnWords_data();
    void aFailedStartIsOneBoxInItsOwnWords();

private:
    // A pointer, so that init() can end the old recorder before the new one is made; assigning
    // alone would make the new one first.
    std::unique_ptr<ErrorRecorder> errors_;
};

void RolesTest::init() {
    // The previous recorder goes first: going, it stops the box recording.
    errors_.reset();
    errors_ = std::make_unique<ErrorRecorder>();
}

void RolesTest::aStaffLoginsSavesAreJournaledUnderItsName() {
    TestDatabase db(postgresEngine);
    addLogin(db, QStringLiteral("ivanova"), QStringLiteral("--staff"));
    // An address of its own: what "localhost" resolves to is the machine's choice.
    Register calls(db, QStringLiteral("ivanova"), QStringLiteral("127.0.0.1"));
    calls.query().insert();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("ул. Ленина"));
    QVERIFY(guarded([&] { calls.query().post(); }));
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Пользователь\", \"Адрес клиента\" FROM Zhurnal")),
             QStringList{QStringLiteral("ivanova|127.0.0.1")});
    QVERIFY(errors_->texts().isEmpty());
}

// Whatever a staff login tries first, its change and its deletion of a call
// reach the journal, and the entries already there stay as they were.
void RolesTest::aStaffLoginCannotHideAChange_data() {
    QTest::addColumn<QString>("attempt");
    QTest::newRow("an entry changed") << "UPDATE Zhurnal SET \"Пользователь\" = 'кто-то'";
    QTest::newRow("the entries deleted") << "DELETE FROM Zhurnal";
    QTest::newRow("the journal truncated") << "TRUNCATE Zhurnal";
    QTest::newRow("an entry written by hand")
        << "INSERT INTO Zhurnal (\"Таблица\", \"Код\", \"Операция\") VALUES ('Vse', 1, 'INSERT')";
    QTest::newRow("the journal's trigger disabled") << "ALTER TABLE Vse DISABLE TRIGGER \"Zhurnal: Vse\"";
    QTest::newRow("every trigger disabled") << "ALTER TABLE Vse DISABLE TRIGGER ALL";
    QTest::newRow("the journal's trigger dropped") << "DROP TRIGGER \"Zhurnal: Vse\" ON Vse";
    QTest::newRow("the journal dropped") << "DROP TABLE Zhurnal CASCADE";
    QTest::newRow("the trigger function replaced")
        << "CREATE OR REPLACE FUNCTION zhurnal_write() RETURNS trigger LANGUAGE plpgsql AS "
           "$$ BEGIN RETURN NULL; END $$";
    // In this mode ordinary triggers, those with tgenabled 'O', do not fire.
    QTest::newRow("triggers switched off for the session") << "SET session_replication_role = replica";
    // PostgreSQL looks up a bare table name in the session's temporary schema first, so zhurnal
    // alone would then mean the empty copy.
    QTest::newRow("a temporary journal of the same name in front of the real one")
        << "CREATE TEMPORARY TABLE zhurnal (LIKE public.zhurnal)";
    QTest::newRow("a temporary journal and its own row-writing function in front")
        << "CREATE TEMPORARY TABLE zhurnal (LIKE public.zhurnal); "
           "CREATE FUNCTION pg_temp.zhurnal_values(written public.vse) RETURNS jsonb LANGUAGE sql "
           "AS $$ SELECT '{}'::jsonb $$";
    // Had this gone through, the later entries would name another number, and the expected "UPDATE
    // 1" and "DELETE 1" would not match.
    QTest::newRow("the call renumbered, a change the journal's columns do not show")
        << "UPDATE Vse SET \"Код\" = DEFAULT WHERE \"Код\" = 1";
}

void RolesTest::aStaffLoginCannotHideAChange() {
    QFETCH(QString, attempt);
    TestDatabase db(postgresEngine);
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Ленина')"));
    addLogin(db, QStringLiteral("ivanova"), QStringLiteral("--staff"));
    // Given back the temporary tables the database takes from everyone, as an
    // older database or an administrator might, so that the journal's pinned
    // path is what keeps a temporary journal out of its way.
    db.exec(QStringLiteral("DO $$ BEGIN EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO ivanova', "
                           "current_database()); END $$"));
    const QStringList before = db.rows(QStringLiteral("SELECT * FROM Zhurnal ORDER BY \"Номер\""));
    Session staff(db, QStringLiteral("ivanova"));
    // The answer is not looked at: an attempt may run or be refused, and the journal afterwards
    // decides. It shares its session with the two changes below, so whatever it left there is in
    // force for them.
    staff.run(attempt);
    QCOMPARE(staff.run(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'пр. Мира'")), QString());
    QCOMPARE(staff.run(QStringLiteral("DELETE FROM Vse")), QString());
    // New entries get higher numbers, so the first before.size() rows must equal the old ones in
    // every column. A journal that lost entries gives a shorter list and fails.
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Zhurnal ORDER BY \"Номер\"")).mid(0, before.size()),
             before);
    // Exactly three lines, so an entry written by hand would show as a fourth.
    QCOMPARE(db.rows(entries),
             (QStringList{QStringLiteral("INSERT 1 postgres"), QStringLiteral("UPDATE 1 ivanova"),
                          QStringLiteral("DELETE 1 ivanova")}));
    // A dropped trigger is missing from the count and a disabled one has another tgenabled, so
    // either brings it below 6.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname LIKE 'Zhurnal%' "
                                     "AND tgenabled = 'O'")),
             QStringLiteral("6"));
}

// The program makes no temporary tables, and none can stand in for the
// journal's names where nobody may make one.
void RolesTest::aStaffLoginMakesNoTemporaryTable() {
    TestDatabase db(postgresEngine);
    addLogin(db, QStringLiteral("ivanova"), QStringLiteral("--staff"));
    Session staff(db, QStringLiteral("ivanova"));
    // Only the first line is compared, as libpq may add further lines such as the place in the
    // statement.
    QCOMPARE(staff.run(QStringLiteral("CREATE TEMPORARY TABLE zhurnal (LIKE public.zhurnal)"))
                 .section(u'\n', 0, 0),
             QStringLiteral("ERROR:  permission denied to create temporary tables in database \"%1\"")
                 .arg(db.value(QStringLiteral("SELECT current_database()"))));
}

// A number given by hand could be a deleted call's, whose deletion could
// then never be restored, or one ahead of the server's, on which the next
// workstation's save would fail. Whatever the staff login tried, the next
// new call gets the server's next number and the deleted one comes back.
void RolesTest::aStaffLoginCannotChooseANumber_data() {
    QTest::addColumn<QString>("attempt");
    QTest::newRow("a deleted call's number for a new call")
        << "INSERT INTO Vse (\"Код\", \"Адрес\") OVERRIDING SYSTEM VALUE VALUES (1, 'другой вызов')";
    QTest::newRow("a number ahead of the server's")
        << "INSERT INTO Vse (\"Код\", \"Адрес\") OVERRIDING SYSTEM VALUE VALUES (3, 'другой вызов')";
    QTest::newRow("a reference list's deleted number")
        << "INSERT INTO Specializaciy (\"Код\", \"Специализация\") OVERRIDING SYSTEM VALUE VALUES (1, "
           "'Новая')";
    QTest::newRow("the server's counter set ahead")
        << "SELECT setval(pg_get_serial_sequence('vse', 'Код'), 3)";
    QTest::newRow("a call restored from an entry that is no deletion") << "SELECT zhurnal_restore(1)";
}

void RolesTest::aStaffLoginCannotChooseANumber() {
    QFETCH(QString, attempt);
    TestDatabase db(postgresEngine);
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Ленина')"));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    db.exec(QStringLiteral("DELETE FROM Specializaciy"));
    addLogin(db, QStringLiteral("ivanova"), QStringLiteral("--staff"));
    const QStringList journal = db.rows(QStringLiteral("SELECT * FROM Zhurnal ORDER BY \"Номер\""));
    Session staff(db, QStringLiteral("ivanova"));
    QVERIFY(staff.run(attempt).startsWith(u"ERROR:"));
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Zhurnal ORDER BY \"Номер\"")), journal);

    Register calls(db, QStringLiteral("ivanova"));
    calls.query().insert();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
    QVERIFY(guarded([&] { calls.query().post(); }));
    Journal entries(calls.connection());
    for (const JournalEntry& entry : entries.entries({}))
        if (entry.operation == u"DELETE")
            entries.restore(entry);
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Код\", \"Адрес\" FROM Vse ORDER BY 1")),
             (QStringList{QStringLiteral("1|ул. Ленина"), QStringLiteral("2|пр. Мира")}));
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Код\" || ' ' || \"Специализация\" FROM Specializaciy")),
             QStringList{QStringLiteral("1 Линейная")});
    QVERIFY(errors_->texts().isEmpty());
}

// The function that brings a number back checks what it is given, since a
// login may call it with any entry: a reader may not call it at all, and the
// staff only on a deletion whose number no row holds.
void RolesTest::onlyStaffRestoreAndOnlyADeletion() {
    TestDatabase db(postgresEngine);
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Ленина')"));
    db.exec(QStringLiteral("DELETE FROM Vse"));
    addLogin(db, QStringLiteral("ivanova"), QStringLiteral("--staff"));
    addLogin(db, QStringLiteral("petrov"), QStringLiteral("--readonly"));
    const QString deletion =
        db.value(QStringLiteral("SELECT \"Номер\" FROM Zhurnal WHERE \"Операция\" = 'DELETE'"));
    const QString restore = QStringLiteral("SELECT zhurnal_restore(%1)").arg(deletion);
    QCOMPARE(Session(db, QStringLiteral("petrov")).run(restore).section(u'\n', 0, 0),
             QStringLiteral("ERROR:  permission denied for function zhurnal_restore"));
    Session staff(db, QStringLiteral("ivanova"));
    QCOMPARE(staff.run(restore), QString());
    QCOMPARE(staff.run(restore).section(u'\n', 0, 0),
             QStringLiteral("ERROR:  Номер 1 уже занят: удаление не восстановить"));
    QCOMPARE(staff.run(QStringLiteral("SELECT zhurnal_restore(1)")).section(u'\n', 0, 0),
             QStringLiteral("ERROR:  Запись журнала № 1 не удаление: вернуть по ней нечего"));
    QCOMPARE(db.rows(entries),
             (QStringList{QStringLiteral("INSERT 1 postgres"), QStringLiteral("DELETE 1 postgres"),
                          QStringLiteral("INSERT 1 ivanova")}));
}

void RolesTest::aReadOnlyLoginsSaveIsRefused() {
    // The %1 takes the sentence that differs between a refused save and a refused deletion.
    const QString notPermitted = QStringLiteral(
        "Вашей учётной записи это действие в базе данных не разрешено. %1Если оно нужно вам по работе, "
        "обратитесь к администратору.\n\nДля администратора: permission denied for table vse.");
    TestDatabase db(postgresEngine);
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Ленина')"));
    addLogin(db, QStringLiteral("petrov"), QStringLiteral("--readonly"));
    const QStringList before = db.rows(QStringLiteral("SELECT * FROM Vse"));
    const QStringList journal = db.rows(QStringLiteral("SELECT * FROM Zhurnal"));
    Register calls(db, QStringLiteral("petrov"));
    // Reading is allowed to this login: the one call has been loaded.
    QCOMPARE(calls.query().recordCount(), 1);
    calls.query().edit();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("пр. Мира"));
    QVERIFY(!guarded([&] { calls.query().post(); }));
    QCOMPARE(errors_->take(), QStringList{notPermitted.arg(QStringLiteral(
                                  "Запись не сохранена, введённые значения остаются на экране. "))});
    // The refused save leaves the edit open with its typed values, so it is given up before the
    // deletion is tried.
    calls.query().cancel();
    QVERIFY(!guarded([&] { calls.query().remove(); }));
    QCOMPARE(errors_->take(), QStringList{notPermitted.arg(QStringLiteral("Запись не удалена. "))});
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Vse")), before);
    QCOMPARE(db.rows(QStringLiteral("SELECT * FROM Zhurnal")), journal);
}

// Every window's connection and query opens the server at start-up and fails
// the same way: the person reads one box, and one that says what failed. A
// password the server refused, or none at all, is no matter of the network;
// a database missing on a server that took the password is no refused login.
// A service file names the standby after the primary; when the primary's
// machine has died, its connect is never answered, and the program must go
// on to the standby after the connect timeout, as libpq's own connect does.
void RolesTest::theServerNamedAfterOneThatNeverAnswersIsReached() {
    TestDatabase db(postgresEngine);
    addLogin(db, QStringLiteral("ivanova"), QStringLiteral("--staff"));
    const SilentPort dead;
    Register calls(db, QStringLiteral("ivanova"),
                   QStringLiteral("127.0.0.1,127.0.0.1&port=%1,%2")
                       .arg(dead.port())
                       .arg(qEnvironmentVariable("PGPORT")));
    calls.query().insert();
    calls.type(QStringLiteral("Адрес"), QStringLiteral("ул. Ленина"));
    QVERIFY(guarded([&] { calls.query().post(); }));
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Адрес\" FROM Vse")), QStringList{QStringLiteral("ул. Ленина")});
    QVERIFY(errors_->texts().isEmpty());
}

void RolesTest::aFailedStartIsOneBoxInItsOwnWords_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("told");
    const QString login = QStringLiteral(
        "Сервер базы данных не принял вход: пароль неверен или не задан. Проверьте пароль в файле ~/.pgpass; "
        "если он верен, обратитесь к администратору.");
    const QString unreachable =
        QStringLiteral("Не удалось соединиться с сервером базы данных. Проверьте сеть и повторите; если "
                       "соединения нет и дальше, сообщите администратору.");
    QTest::newRow("a wrong password") << "не тот пароль" << true << QString() << login;
    QTest::newRow("no password given") << "" << true << QString() << login;
    QTest::newRow("the server letting nobody in") << QString() << false << QString() << unreachable;
    QTest::newRow("the right password for a database not on the server")
        << QString() << true << "no_such_database" << unreachable;
}

void RolesTest::aFailedStartIsOneBoxInItsOwnWords() {
    QFETCH(QString, password);
    QFETCH(bool, reachable);
    QFETCH(QString, database);
    QFETCH(QString, told);
    TestDatabase db(postgresEngine);
    addLogin(db, QStringLiteral("ivanova"), QStringLiteral("--staff"));
    const QByteArray serverPassword = qgetenv("PGPASSWORD");
    if (!password.isNull())
        qputenv("PGPASSWORD", password.toUtf8());
    if (!reachable)
        db.setServerReachable(false);
    setCallDatabasePath((database.isEmpty() ? db.path() : db.path().section(u'/', 0, -2) + u'/' + database) +
                        QStringLiteral("?user=ivanova"));
    {
        Application application;
        createWindowSet(application);
        application.destroyForms();
    }
    qputenv("PGPASSWORD", serverPassword);
    if (!reachable)
        db.setServerReachable(true);
    QCOMPARE(errors_->texts().size(), 1);
    QCOMPARE(errors_->last().section(QStringLiteral("\n\nДля администратора: "), 0, 0), told);
}

QTEST_MAIN(RolesTest)
#include "tst_roles.moc"
