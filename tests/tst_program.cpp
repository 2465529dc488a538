/*
 * Starts the built program as a process of its own for each data row and checks how it ends: a
 * normal exit, the expected exit code and, where a failure display is due, its text on standard
 * error. The child gets its surroundings from outside, so they are laid out before the start: a
 * fresh database at a path fixed at build time, and a closer plug-in that Qt loads through
 * environment variables. Waiting for the process to finish comes before its output and exit code
 * are read.
 */
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The real executable, run as a user runs it: how it ends, and its exit code.
class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void exitCodes_data();
    void exitCodes();
};

void ProgramTest::exitCodes_data() {
    QTest::addColumn<bool>("editorColumnMissing");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown");
    QTest::newRow("\"Выход\" ends the program with 0") << false << "action=vuhod" << 0 << QString();
    QTest::newRow("the main window's close box ends the program with 0") << false << "" << 0 << QString();
    // The expression is anchored at both ends, so extra text in the box fails the row. The address
    // is left open as eight hexadecimal digits, and the dots are escaped to match literally.
    QTest::newRow("the start-up failure display ends the program with 1")
        << true << "dismiss" << 1
        << "^the program showed \"Application Error: Exception DatabaseError in module ambulog-test-program "
           "at [0-9A-F]{8}\\.\r\nDBEdit8: Field 'Пол' not found\\.\r\n\"$";
}

void ProgramTest::exitCodes() {
    QFETCH(bool, editorColumnMissing);
    QFETCH(QString, user);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);
    const QString path = QStringLiteral(AMBULOG_TEST_PROGRAM_DATABASE);
    QDir().mkpath(QFileInfo(path).path());
    // QFile::copy refuses to replace an existing file, so the copy the previous row left must go
    // first.
    QFile::remove(path);
    {
        TestDatabase db;
        if (editorColumnMissing)
            db.exec(QStringLiteral("ALTER TABLE Vse DROP COLUMN \"Пол\""));
        QVERIFY(QFile::copy(db.path(), path));
    }
    QTemporaryDir plugins;
    // Qt looks for plug-ins of this kind in a subfolder named "generic" of a plug-in path.
    QDir().mkpath(plugins.filePath(QStringLiteral("generic")));
    QVERIFY(QFile::copy(
        QStringLiteral(AMBULOG_CLOSER),
        plugins.filePath(QStringLiteral("generic/") + QFileInfo(QStringLiteral(AMBULOG_CLOSER)).fileName())));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), plugins.path());
    // Qt hands the text after the colon to the plug-in as its specification, here
    // "ambulogcloser:action=vuhod"; with an empty user the plug-in is named alone.
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                       user.isEmpty() ? QStringLiteral("ambulogcloser")
                                      : QStringLiteral("ambulogcloser:") + user);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(AMBULOG_TEST_PROGRAM), {});
    QVERIFY(program.waitForFinished(60000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode, qPrintable(errors));
    // A box shown in a row that expects none fails here, even when the exit code is right.
    QVERIFY2(!errors.contains(QStringLiteral("the program showed")) || !shown.isEmpty(), qPrintable(errors));
    if (!shown.isEmpty()) {
        // section drops the separator, so it is put back in front. The box then ends at the first
        // quote followed by a line break; if there is none, indexOf gives -1, left(0) is empty and
        // the match fails.
        const QString line = errors.section(QStringLiteral("the program showed"), 1)
                                 .prepend(QStringLiteral("the program showed"));
        const QString box = line.left(line.indexOf(QStringLiteral("\"\n")) + 1);
        QVERIFY2(QRegularExpression(shown).match(box).hasMatch(), qPrintable(errors));
    }
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
