// Runs the register over many calls with its address space limited to what it
// uses once the first calls are on screen, and a little more, as a station
// short of memory runs it. It tells on standard output what the user was
// shown, one line each: "box: <text>" for every box, then "calls: <number>",
// "partial: <0 or 1>", "count: <the count line>", and after memory is back
// "saved: <0 or 1>" for a call saved then. A crash tells by its exit.
//
// Arguments: the calls to make, the memory beyond the first screen in MB,
// what to do short of memory: "read" (the background reading), "sort" (a
// sort once every call is read) or "report" (the report's layout), and the
// engine ("SQLite" or "PostgreSQL").

#include "TestDatabase.h"
#include "WindowSet.h"

#include "db/Query.h"
#include "register/Unit2.h"
#include "reports/CallReport.h"
#include "reports/ReportLayout.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The address space the process uses now, in bytes.
rlim_t addressSpaceInUse() {
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/statm");
    return rlim_t(status.readAll().split(' ').first().toULongLong()) * rlim_t(getpagesize());
}

void limitAddressSpace(rlim_t bytes) {
    const rlimit limit{bytes, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        qFatal("setrlimit failed");
}

void fill(TestDatabase& db, int calls) {
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO Vse (\"Специализация бригады\", \"Адрес\", \"ФИО пациента\", "
                           "\"Действие\") "
                           "SELECT 'Линейная', 'ул. Ленина, д. ' || i || ', кв. ' || (i * 7 % 1000), "
                           "'Пациент ' || i || ' ' || (i * 13 % 100000), "
                           "'Помощь оказана на месте, вызов № ' || i FROM n")
                .arg(calls));
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 5)
        qFatal("usage: ambulog-memory-probe CALLS MEGABYTES read|sort|report ENGINE");
    const int calls = QByteArray(argv[1]).toInt();
    const rlim_t headroom = rlim_t(QByteArray(argv[2]).toULongLong()) << 20;
    const QByteArray step = argv[3];
    const QString engine = QString::fromLatin1(argv[4]);
    QTextStream out(stdout);

    {
        WindowSet windows([calls](TestDatabase& db) { fill(db, calls); }, engine);
        Query* query = Form2->ADOQuery1;
        if (step != "read")
            query->finishReading();
        limitAddressSpace(addressSpaceInUse() + headroom);
        if (step == "read") {
            if (!QTest::qWaitFor([query] { return !query->readingRows(); }, 60000))
                out << "still reading\n";
        } else if (step == "sort") {
            choose(Form2, "N9");
        } else {
            guarded([query] {
                const CallReport report(*query, QString(), QDateTime::currentDateTime());
                const ReportLayout layout(report, ReportContent::CallsAndSummary);
            });
        }
        QApplication::processEvents();
        limitAddressSpace(RLIM_INFINITY);

        for (const QString& text : windows.errors.take())
            out << "box: " << QString(text).replace(u'\n', u' ') << '\n';
        out << "calls: " << query->recordCount() << '\n';
        out << "partial: " << int(query->partial()) << '\n';
        out << "count: " << Form2->CountLine->text() << '\n';
        query->moveTo(0);
        query->edit();
        query->setText(query->fieldByName(QStringLiteral("Адрес")).index, QStringLiteral("saved later"));
        const bool saved = guarded([query] { query->post(); }) &&
                           windows.database.value(QStringLiteral("SELECT count(*) FROM Vse WHERE \"Адрес\" = "
                                                                 "'saved later'")) == QStringLiteral("1");
        out << "saved: " << int(saved) << '\n';
        for (const QString& text : windows.errors.take())
            out << "box: " << QString(text).replace(u'\n', u' ') << '\n';
        out.flush();
    }
    return 0;
}
