/*
 * Checks that a PostgreSQL connection with sslmode=verify-full opens when both the CA and the host
 * name fit the server's certificate, and is refused with an exact message when either does not.
 * The set-up runs once before the rows: it makes the certificates with openssl, points the running
 * server at them and waits until TLS is on. Each row then pairs a host and a CA file with the
 * expected refusal. Server and client read from the same temporary folder, so the server's data
 * directory has to be on this machine.
 */
#include "EngineHandles.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "db/Engine.h"
#include "db/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>
#include <unistd.h>

namespace {

// Waits for the program to end, since later commands read the files it writes; a non-zero exit
// fails the test with the program's own stderr.
void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished());
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
}

// Runs a statement on the test server as its superuser; fails the test on error.
QString serverValue(const QString& sql) {
    // Only the database is named here; host, port and user come from libpq's environment variables
    // and defaults.
    pg_conn* server = PQconnectdb("dbname=postgres");
    PGresult* result = PQexec(server, sql.toUtf8().constData());
    // SHOW and SELECT answer with tuples, ALTER SYSTEM with a bare command status, so both count
    // as success.
    const bool ran = PQresultStatus(result) == PGRES_TUPLES_OK || PQresultStatus(result) == PGRES_COMMAND_OK;
    const QString value = ran && PQntuples(result) ? QString::fromUtf8(PQgetvalue(result, 0, 0)) : QString();
    if (!ran)
        qFatal("the test server refused %s: %s", qPrintable(sql), PQerrorMessage(server));
    PQclear(result);
    PQfinish(server);
    return value;
}

} // namespace

// The test server speaks TLS with a certificate made for the test, signed by
// a CA of the test's own for the name "localhost" only; a second CA signed
// nothing of the server's.
class TlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theLinkIsVerified_data();
    void theLinkIsVerified();

private:
    QTemporaryDir certificates_;
};

void TlsTest::initTestCase() {
    const QString folder = certificates_.path();
    // QTemporaryDir makes the folder for its owner alone; the server may run as another user and
    // has to pass through it to reach its files.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    const auto file = [&](const char* name) { return folder + u'/' + QLatin1String(name); };
    for (const char* ca : {"station", "other"})
        run(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             QStringLiteral("/CN=%1 CA").arg(QLatin1String(ca)), "-keyout", file(ca) + QStringLiteral(".key"),
             "-out", file(ca) + QStringLiteral(".crt")});
    run(QStringLiteral("openssl"), {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                                    "-keyout", file("server.key"), "-out", file("server.csr")});
    QFile extensions(file("server.ext"));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    // The name now stands in the certificate twice, as CN and as subjectAltName, which is why
    // libpq speaks of "localhost" and 1 other name.
    extensions.write("subjectAltName=DNS:localhost\n");
    extensions.close();
    run(QStringLiteral("openssl"),
        {"x509", "-req", "-in", file("server.csr"), "-CA", file("station.crt"), "-CAkey", file("station.key"),
         "-CAcreateserial", "-days", "2", "-extfile", file("server.ext"), "-out", file("server.crt")});
    // The server reads its key only when its own user owns it and nobody else may read it.
    const QFileInfo dataFolder(serverValue(QStringLiteral("SHOW data_directory")));
    // The owner of the data directory is the user the server runs as; giving a file to another
    // user needs root rights.
    QVERIFY(chown(file("server.key").toUtf8().constData(), dataFolder.ownerId(), dataFolder.groupId()) == 0);
    QFile::setPermissions(file("server.key"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(file("server.crt"), QFileDevice::ReadOwner | QFileDevice::ReadOther);
    serverValue(QStringLiteral("ALTER SYSTEM SET ssl_cert_file = '%1'").arg(file("server.crt")));
    serverValue(QStringLiteral("ALTER SYSTEM SET ssl_key_file = '%1'").arg(file("server.key")));
    serverValue(QStringLiteral("ALTER SYSTEM SET ssl = on"));
    serverValue(QStringLiteral("SELECT pg_reload_conf()"));
    // pg_reload_conf() only signals the server and returns before the settings apply, so a fresh
    // connection asks again until the answer is "on".
    QTRY_COMPARE(serverValue(QStringLiteral("SHOW ssl")), QStringLiteral("on"));
}

// The link goes to an address of its own, whatever "localhost" resolves to on
// this machine, while the name checked against the certificate is the host's;
// libpq names the address in its message.
void TlsTest::theLinkIsVerified_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("ca");
    // Empty means the connection must succeed; otherwise %1 stands for the port, known only when
    // the test runs.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the station's CA and the server's own name connect") << "localhost"
                                                                        << "station"
                                                                        << "";
    QTest::newRow("a certificate from another CA is refused")
        << "localhost"
        << "other"
        << "Не удалось проверить сертификат сервера «localhost»; соединение не установлено: "
           "connection to server at \"127.0.0.1\", port %1 failed: SSL error: certificate verify failed";
    QTest::newRow("a name the certificate was not made for is refused")
        << "127.0.0.1"
        << "station"
        << "Не удалось проверить сертификат сервера «127.0.0.1»; соединение не установлено: "
           "connection to server at \"127.0.0.1\", port %1 failed: server certificate for \"localhost\" "
           "(and 1 other name) does not match host name \"127.0.0.1\"";
}

void TlsTest::theLinkIsVerified() {
    QFETCH(QString, host);
    QFETCH(QString, ca);
    QFETCH(QString, refusal);
    TestDatabase db(postgresEngine);
    ErrorRecorder errors;
    // Has to be set, as the number goes into both the URI and the expected message.
    const QString port = qEnvironmentVariable("PGPORT");
    const QString uri =
        QStringLiteral("postgresql://%1:%2/%3?hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=%4/%5.crt")
            .arg(host, port, db.path().section(u'/', -1), certificates_.path(), ca);
    // The port is filled in only where there is a message, because an empty text has no %1 to
    // replace.
    QCOMPARE(attempt([&] { openEngine(uri); }), refusal.isEmpty() ? refusal : refusal.arg(port));
    QCOMPARE(errors.texts(), QStringList());
}

QTEST_MAIN(TlsTest)
#include "tst_tls.moc"
