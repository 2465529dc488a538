#include "ErrorRecorder.h"
#include "Typing.h"
#include "WindowSet.h"

#include "controls/DataEdit.h"
#include "db/Query.h"
#include "program/ProgramWindows.h"
#include "references/Unit3.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"
#include "reports/widgets/ReportWindow.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <libpq-fe.h>

// Runs under tests/standby, which makes a formation of a monitor and two
// nodes, names both nodes in the service file the program's URI reads, and
// says in the environment how to reach the monitor and how to kill a node.

namespace {

const QString notSaved = QStringLiteral("Не удалось соединиться с сервером базы данных. Запись не сохранена, "
                                        "введённые значения остаются на экране. ");

QByteArray environment(const char* name) {
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        qFatal("%s is not set: run this test through tests/standby", name);
    return value;
}

// The rows a query returns on a connection of its own, each row's cells joined
// with "|"; a query that fails ends the test with the server's message.
QStringList rows(const char* conninfo, const char* sql) {
    pg_conn* connection = PQconnectdb(conninfo);
    PGresult* result = PQexec(connection, sql);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        qFatal("%s: %s", sql, PQerrorMessage(connection));
    QStringList found;
    for (int row = 0; row < PQntuples(result); ++row) {
        QStringList cells;
        for (int column = 0; column < PQnfields(result); ++column)
            cells << QString::fromUtf8(PQgetvalue(result, row, column));
        found << cells.join(u'|');
    }
    PQclear(result);
    PQfinish(connection);
    return found;
}

// The rows on whichever node the service file sends the program to.
QStringList onTheRegister(const char* sql) {
    return rows("service=ambulog", sql);
}

// The node the monitor lets take writes, by its port and state; empty while none does. A primary
// without a standby is "wait_primary" until its standby is back.
QString writer() {
    return rows(environment("AMBULOG_STANDBY_MONITOR").constData(),
                "SELECT nodeport || ' ' || reportedstate FROM pgautofailover.node "
                "WHERE reportedstate IN ('primary', 'wait_primary') AND goalstate = reportedstate")
        .value(0);
}

// Whether a process of the group still runs; one that ended but is not yet waited for does not.
bool groupRuns(int group) {
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& process : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!process.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        // After the command's name in parentheses: the state, the parent and the group.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group)
            return true;
    }
    return false;
}

// Kills a node's pg_autoctl with its Postgres and every session, as a machine
// that dies stops them, and waits until none of them runs.
void killNode(const QString& port) {
    const QStringList nodes = QString::fromLatin1(environment("AMBULOG_STANDBY_NODES")).split(u' ');
    for (const QString& node : nodes)
        if (node.section(u':', 0, 0) == port) {
            const int group = node.section(u':', 1).toInt();
            QCOMPARE(kill(-group, SIGKILL), 0);
            QTRY_VERIFY(!groupRuns(group));
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no node listens on %1").arg(port)));
}

// Types into one of the editor's edits, as the user does.
void typeInto(const char* name, const QString& text) {
    auto* edit = Form4->findChild<DataEdit*>(QString::fromLatin1(name));
    QVERIFY2(edit, name);
    QTest::mouseClick(edit, Qt::LeftButton);
    typeText(edit, text);
}

// "Добавить вызов" and a call typed into the editor, not yet saved.
void typeCall(const QString& specialization, const QString& address) {
    choose(Form2, "Dabav");
    typeInto("DBEdit2", specialization);
    typeInto("DBEdit3", QStringLiteral("04.01.2027 10:15"));
    typeInto("DBEdit5", address);
    typeInto("DBEdit6", QStringLiteral("Пациент ") + address);
    typeInto("DBEdit8", QStringLiteral("Ж"));
}

} // namespace

// The program on the formation, from before the primary dies until after the
// standby took its place, without a restart. The steps run in order on one
// set of windows, each on what the one before left.
class StandbyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void savesBeforeThePrimaryDies();
    void aSaveInTheGapIsRefusedWithItsTextKept();
    void theSameRecordSavesOnceTheStandbyIsPrimary();
    void everyReportedSaveIsOnTheNewPrimaryOnce();
    void searchAndReportReadTheNewPrimary();
    void bothReferenceListsSaveOnTheNewPrimary();

private:
    // "Сохранить" in the editor; whether the save was reported as done. A
    // refusal's message goes to the refusals.
    bool save();

    std::unique_ptr<ErrorRecorder> errors_;
    std::unique_ptr<Application> application_;
    QStringList saved_;
    QStringList refusals_;
    QString gapAddress_;
    QString standby_;
    QElapsedTimer sinceTheKill_;
};

void StandbyTest::initTestCase() {
    setCallDatabasePath(QStringLiteral("postgresql:///?service=ambulog"));
    errors_ = std::make_unique<ErrorRecorder>();
    application_ = std::make_unique<Application>();
    createWindowSet(*application_);
    Form2->show();
    QApplication::setActiveWindow(Form2);
    QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
}

void StandbyTest::cleanupTestCase() {
    if (application_)
        application_->destroyForms();
    application_.reset();
    errors_.reset();
}

bool StandbyTest::save() {
    const QString address = Form4->findChild<DataEdit*>(QStringLiteral("DBEdit5"))->text();
    click(Form4, "Button1");
    const QStringList shown = errors_->take();
    for (const QString& refusal : shown)
        if (refusals_.isEmpty() || refusal != refusals_.last())
            qInfo("%lld ms after the kill: %s", sinceTheKill_.elapsed(), qPrintable(refusal));
    refusals_ << shown;
    if (!shown.isEmpty() || Form4->isVisible())
        return false;
    saved_ << address;
    return true;
}

void StandbyTest::savesBeforeThePrimaryDies() {
    for (int i = 1; i <= 5; ++i) {
        typeCall(QStringLiteral("Линейная"), QStringLiteral("до отказа %1").arg(i));
        QVERIFY2(save(), qPrintable(refusals_.join(u'\n')));
    }
    QCOMPARE(onTheRegister("SELECT count(*) FROM Vse"), QStringList{QStringLiteral("5")});
}

// The primary dies between two saves, as a workstation's user goes on typing
// the next call; that save finds no server that takes writes.
void StandbyTest::aSaveInTheGapIsRefusedWithItsTextKept() {
    const QString primary = writer().section(u' ', 0, 0);
    QCOMPARE(writer(), primary + QStringLiteral(" primary"));
    const QStringList ports =
        rows(environment("AMBULOG_STANDBY_MONITOR").constData(),
             "SELECT nodeport FROM pgautofailover.node WHERE reportedstate = 'secondary'");
    QCOMPARE(ports.size(), 1);
    standby_ = ports.first();
    gapAddress_ = QStringLiteral("в разрыве");
    typeCall(QStringLiteral("Кардиологическая"), gapAddress_);
    killNode(primary);
    sinceTheKill_.start();
    QVERIFY(!save());
    qInfo("the first save after the kill was refused %lld ms after it", sinceTheKill_.elapsed());
    QCOMPARE(refusals_.size(), 1);
    QVERIFY2(refusals_.first().startsWith(notSaved), qPrintable(refusals_.first()));
    QVERIFY(Form4->isVisible());
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
    QCOMPARE(Form4->findChild<DataEdit*>(QStringLiteral("DBEdit5"))->text(), gapAddress_);
}

// "Сохранить" again and again, as the user would, until the standby takes the
// save; every refusal meanwhile is the same words, and the record keeps its
// text through each.
void StandbyTest::theSameRecordSavesOnceTheStandbyIsPrimary() {
    const QDeadlineTimer deadline(std::chrono::minutes(2));
    while (!save()) {
        QVERIFY2(!deadline.hasExpired(), "the standby took no save within two minutes");
        QTest::qWait(100);
    }
    qInfo("saved again %lld ms after the primary's death, after %lld refusals", sinceTheKill_.elapsed(),
          qint64(refusals_.size()));
    for (const QString& refusal : std::as_const(refusals_))
        QVERIFY2(refusal.startsWith(notSaved), qPrintable(refusal));
    QCOMPARE(saved_.last(), gapAddress_);
    // The standby takes writes a moment before the monitor hears it say so.
    QTRY_COMPARE_WITH_TIMEOUT(writer(), standby_ + QStringLiteral(" wait_primary"), 10000);
    for (int i = 1; i <= 3; ++i) {
        typeCall(QStringLiteral("Кардиологическая"), QStringLiteral("после отказа %1").arg(i));
        QVERIFY2(save(), qPrintable(refusals_.join(u'\n')));
    }
}

// Nothing reported as saved was lost, none was written twice, nothing not
// reported was written, and each call's insert is in the journal once, under
// the login that saved it.
void StandbyTest::everyReportedSaveIsOnTheNewPrimaryOnce() {
    QStringList expected = saved_;
    expected.sort();
    QCOMPARE(onTheRegister("SELECT \"Адрес\" FROM Vse ORDER BY \"Адрес\" COLLATE \"C\"").join(u'\n'),
             expected.join(u'\n'));
    QStringList journaled;
    for (const QString& address : std::as_const(expected))
        journaled << address + QStringLiteral("|INSERT|ivanova");
    QCOMPARE(onTheRegister("SELECT v.\"Адрес\", z.\"Операция\", z.\"Пользователь\" FROM Zhurnal z "
                           "JOIN Vse v ON v.\"Код\" = z.\"Код\" WHERE z.\"Таблица\" = 'Vse' "
                           "ORDER BY v.\"Адрес\" COLLATE \"C\"")
                 .join(u'\n'),
             journaled.join(u'\n'));
    QCOMPARE(onTheRegister("SELECT count(*) FROM Zhurnal WHERE \"Таблица\" = 'Vse'"),
             QStringList{QString::number(expected.size())});
}

void StandbyTest::searchAndReportReadTheNewPrimary() {
    Form2->DBEdit1->setFocus();
    Form2->DBEdit1->selectAll();
    typeText(Form2->DBEdit1, QStringLiteral("кард"));
    click(Form2, "Button1");
    QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
    QCOMPARE(Form2->ADOQuery1->recordCount(), 4);
    // The report's change journal is read through the register's connection when it comes in front.
    // The look waits on a timer, as a user's next command does, while the report is made.
    int entries = -1;
    QTimer::singleShot(1, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* report = qobject_cast<ReportWindow*>(window); report && report->isVisible()) {
                if (QTest::qWaitForWindowActive(report)) {
                    report->Views->setCurrentWidget(report->JournalTab);
                    entries = report->Entries->model()->rowCount();
                }
                report->close();
            }
    });
    choose(Form2, "N4");
    QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
    QCOMPARE(QString::number(entries), onTheRegister("SELECT count(*) FROM Zhurnal").value(0));
}

// Each reference window holds a connection of its own, made before the
// primary died; each saves a new name on the new primary.
void StandbyTest::bothReferenceListsSaveOnTheNewPrimary() {
    const auto addName = [this](Form* window, Query* query, const QString& column, const QString& name) {
        click(window, "Button1");
        query->setText(query->fieldByName(column).index, name);
        click(window, window == Form5 ? "Button2" : "Button3");
        QVERIFY2(errors_->texts().isEmpty(), qPrintable(errors_->last()));
    };
    whileShownModally(
        Form3,
        [&] {
            choose(Form3, "N3");
            addName(Form5, Form5->ADOQuery1, QStringLiteral("Специализация"), QStringLiteral("Резервная"));
            choose(Form3, "N4");
            addName(Form6, Form6->ADOQuery1, QStringLiteral("Действие"), QStringLiteral("Принят резервом"));
        },
        Form2, "Spravochnic");
    QCOMPARE(onTheRegister("SELECT count(*) FROM Specializaciy WHERE \"Специализация\" = 'Резервная'"),
             QStringList{QStringLiteral("1")});
    QCOMPARE(onTheRegister("SELECT count(*) FROM Deistviy WHERE \"Действие\" = 'Принят резервом'"),
             QStringList{QStringLiteral("1")});
}

QTEST_MAIN(StandbyTest)
#include "tst_standby.moc"
