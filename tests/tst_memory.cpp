#include "TestDatabase.h"

#include "app/ErrorBox.h"

#include <QMap>
#include <QProcess>
#include <QTest>

namespace {

// What the probe told, by the start of each line: "box", "calls", "partial", "count", "saved".
QMultiMap<QString, QString> toldByProbe(const QString& output) {
    QMultiMap<QString, QString> told;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts))
        told.insert(line.section(QStringLiteral(": "), 0, 0), line.section(QStringLiteral(": "), 1));
    return told;
}

} // namespace

class MemoryTest : public QObject {
    Q_OBJECT

private slots:
    void runningShortOfMemoryIsToldAndTheProgramGoesOn_data();
    void runningShortOfMemoryIsToldAndTheProgramGoesOn();
};

void MemoryTest::runningShortOfMemoryIsToldAndTheProgramGoesOn_data() {
    addEngineColumn();
    QTest::addColumn<QString>("megabytes");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("partial");
    engineRow(sqliteEngine, "the background reading keeps what it read") << "40"
                                                                         << "read" << true;
    engineRow(sqliteEngine, "a sort of every call leaves them as they were") << "1"
                                                                             << "sort" << false;
    engineRow(sqliteEngine, "the report is not made and the register stays") << "1"
                                                                             << "report" << false;
    engineRow(postgresEngine, "the background reading keeps what it read") << "40"
                                                                           << "read" << true;
    engineRow(postgresEngine, "a sort of every call leaves them as they were") << "1"
                                                                               << "sort" << false;
}

// The probe, a program of its own, runs the register under a limit on its
// address space: the step that runs short of memory ends in one box that says
// so in words, the calls read stay, and a call is saved once memory is back.
void MemoryTest::runningShortOfMemoryIsToldAndTheProgramGoesOn() {
    QFETCH(QString, engine);
    QFETCH(QString, megabytes);
    QFETCH(QString, step);
    QFETCH(bool, partial);
    const int calls = 300000;
    QProcess probe;
    probe.start(QStringLiteral(AMBULOG_MEMORY_PROBE), {QString::number(calls), megabytes, step, engine});
    QVERIFY(probe.waitForFinished(240000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             qPrintable(output + QString::fromUtf8(probe.readAllStandardError().right(4000))));
    const QMultiMap<QString, QString> told = toldByProbe(output);
    QCOMPARE(told.values(QStringLiteral("box")), QStringList{ErrorBox::outOfMemory});
    const int kept = told.value(QStringLiteral("calls")).toInt();
    QCOMPARE(told.value(QStringLiteral("partial")), partial ? QStringLiteral("1") : QStringLiteral("0"));
    if (partial) {
        QVERIFY2(kept > 5000 && kept < calls, qPrintable(output));
        QVERIFY2(told.value(QStringLiteral("count"))
                     .contains(QStringLiteral("чтение прервано (не хватило памяти)")),
                 qPrintable(output));
    } else {
        QCOMPARE(kept, calls);
    }
    QCOMPARE(told.value(QStringLiteral("saved")), QStringLiteral("1"));
}

QTEST_MAIN(MemoryTest)
#include "tst_memory.moc"
