// Measures the register's work on a large call database against a floor
// measured in the same run: a bare sqlite3 loop that reads every cell of
// "SELECT * FROM Vse" and keeps nothing. Every figure is printed as a ratio
// to its reference, with the goal beside it.
//
//   ambulog-bench DATABASE [--runs N]
//
// Run it with QT_QPA_PLATFORM=offscreen; scripts/bench does all of it.

#include "DataComponents.h"
#include "ServerFloor.h"
#include "WindowSet.h"

#include "app/ProgramWindows.h"
#include "controls/DataEdit.h"
#include "controls/DataGrid.h"
#include "db/DatabasePath.h"
#include "db/Engine.h"
#include "db/Query.h"
#include "register/CallSearch.h"
#include "register/Unit2.h"
#include "reports/CallReport.h"
#include "reports/ReportExport.h"
#include "reports/ReportLayout.h"
#include "reports/ReportWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <map>
#include <sqlite3.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

double seconds(const QElapsedTimer& clock) {
    return clock.nsecsElapsed() / 1e9;
}

long statusKilobytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

struct Floor {
    double seconds = 0;
    qint64 bytes = 0;
};

// The floor opens its connection as any program would (the engine's default,
// serialized mode); with extraFlags = SQLITE_OPEN_NOMUTEX it skips the engine's
// per-call mutex, as the program's own connections do.
Floor measureFloor(const QString& path, int extraFlags = 0) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | extraFlags, nullptr);
    sqlite3_stmt* statement = nullptr;
    QElapsedTimer clock;
    clock.start();
    sqlite3_prepare_v2(db, "SELECT * FROM Vse", -1, &statement, nullptr);
    Floor floor;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int i = 0; i < columns; ++i) {
            sqlite3_column_text(statement, i);
            floor.bytes += sqlite3_column_bytes(statement, i);
        }
    sqlite3_finalize(statement);
    floor.seconds = seconds(clock);
    sqlite3_close(db);
    return floor;
}

// The floor of the engine the database is on.
Floor measureEngineFloor(const QString& path) {
    if (!isPostgresUri(path))
        return measureFloor(path);
    const ServerFloor floor = measureServerFloor(path);
    return {floor.seconds, floor.bytes};
}

// The register's data components and grid, as its window definition wires
// them; the query opens when the measurement starts.
struct Register {
    Register()
        : query(*addDataComponents(&window, QStringLiteral("SELECT * FROM Vse"), false).query) {
        grid = new DataGrid(&window);
        grid->setDataSource(QStringLiteral("DataSource1"));
        grid->setGeometry(-8, 96, 959, 438);
        window.resize(959, 482);
        loadComponents(&window);
    }
    QWidget window;
    Query& query;
    DataGrid* grid;
};

struct Figures {
    std::map<std::string, std::vector<double>> samples;
    void add(const std::string& name, double value) { samples[name].push_back(value); }
    double median(const std::string& name) {
        auto values = samples[name];
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
};

// Time from this process's start to now, for the start-up figure.
double sinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    stat.open(QIODevice::ReadOnly);
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double started = fields.at(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - started;
}

// The whole program's start-up, as main() does it, until the register has painted its rows.
int startUp() {
    Application application;
    createWindowSet(application);
    Form2->show();
    QApplication::processEvents();
    Form2->grab();
    std::printf("%.4f %d\n", sinceProcessStart(), Form2->ADOQuery1->recordCount());
    return 0;
}

void measureRun(const QString& path, Figures& figures, bool first) {
    const Floor floor = measureEngineFloor(path);
    figures.add("floor", floor.seconds);
    if (!isPostgresUri(path))
        figures.add("floor without mutex", measureFloor(path, SQLITE_OPEN_NOMUTEX).seconds / floor.seconds);

    malloc_trim(0);
    // The server's floor holds its whole result at once; the peak starts again here.
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (peak.open(QIODevice::WriteOnly))
        peak.write("5");
    peak.close();
    const long before = statusKilobytes("VmRSS:");
    Register calls;
    QElapsedTimer clock;
    clock.start();
    calls.query.open();
    calls.window.show();
    calls.window.grab();
    figures.add("open", seconds(clock) / floor.seconds);
    if (first) {
        const long peak = statusKilobytes("VmHWM:");
        figures.add("memory", (peak - before) * 1024.0 / double(floor.bytes));
    }

    // Sort by patient's name against a byte sort of the same column.
    const int column = calls.query.fieldByName(QStringLiteral("ФИО пациента")).index;
    std::vector<std::string_view> names;
    names.reserve(std::size_t(calls.query.recordCount()));
    for (int row = 0; row < calls.query.recordCount(); ++row)
        names.push_back(calls.query.cell(row, column).value_or(std::string_view()));
    clock.restart();
    std::sort(names.begin(), names.end());
    const double byteSort = seconds(clock);
    clock.restart();
    calls.query.sort(QStringLiteral("[ФИО пациента]"));
    figures.add("sort", seconds(clock) / byteSort);
    calls.query.sort(QStringLiteral("[Адрес]"));
    clock.restart();
    calls.query.sort(QStringLiteral("[ФИО пациента]"));
    figures.add("sort again", seconds(clock) / byteSort);

    const auto timeSearch = [&](const QString& text) {
        QElapsedTimer searchClock;
        searchClock.start();
        searchCalls(calls.query, text);
        return seconds(searchClock) / floor.seconds;
    };
    figures.add("search 1%", timeSearch(QStringLiteral("Аку")));
    figures.add("search 45%", timeSearch(QStringLiteral("Лин")));
    figures.add("search all", timeSearch(QString()));

    clock.restart();
    calls.query.close();
    figures.add("close", seconds(clock) / floor.seconds);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {path, QStringLiteral("--startup")});
    child.waitForFinished(600000);
    figures.add("startup", child.readAllStandardOutput().split(' ').first().toDouble() / floor.seconds);
}

// Forgets the peak memory so far, so that the next peak is that of what follows.
void resetMemoryPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The report of every call, once: the report window until its first page is
// painted, then PDF and CSV of the whole report, each with the memory it adds
// at its peak above what the open register holds.
void measureReport(Figures& figures, double floorSeconds) {
    Register calls;
    calls.query.open();
    QElapsedTimer clock;
    clock.start();
    {
        ReportWindow window(calls.query, QString());
        window.show();
        window.grab();
        figures.add("report first page", seconds(clock));
        std::printf("report pages: %d, the first painted after %.2f s\n", window.reportLayout().pageCount(),
                    seconds(clock));
        std::fflush(stdout);
    }
    QTemporaryDir folder(QDir::current().filePath(QStringLiteral("report-XXXXXX")));
    const auto measure = [&](const char* name, const QString& file, const std::function<void()>& write) {
        malloc_trim(0);
        resetMemoryPeak();
        const long before = statusKilobytes("VmRSS:");
        clock.restart();
        write();
        figures.add(name, seconds(clock) / floorSeconds);
        figures.add(std::string(name) + " memory", (statusKilobytes("VmHWM:") - before) / 1024.0);
        std::printf("%s: %.1f s, %.0f MB\n", name, seconds(clock), QFileInfo(file).size() / 1e6);
        std::fflush(stdout);
    };
    const CallReport report(calls.query, QString(), QDateTime::currentDateTime());
    std::unique_ptr<ReportLayout> layout;
    const QString pdf = folder.filePath(QStringLiteral("calls.pdf"));
    measure("report pdf", pdf, [&] {
        layout = std::make_unique<ReportLayout>(report, ReportContent::JournalAndSummary);
        writePdf(*layout, pdf, {});
    });
    const QString csv = folder.filePath(QStringLiteral("calls.csv"));
    measure("report csv", csv, [&] { writeCsv(report, csv, {}); });
}

// One 10 MB address that another client stored among 2,000 calls must cost
// the register no more than 1.2 x the same calls without it: opening and
// painting, clicking that call (the editor's address edit shows it whole),
// and repainting. Both files are the first 2,000 calls of the database.
void measureLongValue(const QString& path) {
    const auto measure = [&](bool longAddress) {
        TestDatabase calls;
        sqlite3* db = openOtherConnection(calls.path());
        const QByteArray fill =
            "PRAGMA ignore_check_constraints = ON; ATTACH '" + path.toUtf8() +
            "' AS big; INSERT INTO Vse SELECT * FROM big.Vse ORDER BY 1 LIMIT 2000; DETACH big;" +
            (longAddress ? "UPDATE Vse SET \"Адрес\" = printf('%.10000000c', 'я') WHERE \"Код\" = 1000;"
                         : "");
        sqlite3_exec(db, fill.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        Register shown;
        // The call editor's address edit, in its own window as the editor is, hidden until it is opened.
        QWidget editor;
        editor.setObjectName(QStringLiteral("Form4"));
        auto* edit = new DataEdit(&editor);
        edit->setDataSource(QStringLiteral("Form2.DataSource1"));
        edit->setDataField(QStringLiteral("Адрес"));
        edit->setGeometry(208, 40, 185, 21);
        finishLoading(&editor, [&](const QString& name) {
            return shown.window.findChild<QObject*>(name.section(u'.', 1));
        });
        std::vector<double> times;
        QElapsedTimer clock;
        clock.start();
        shown.query.open();
        shown.window.show();
        shown.window.grab();
        times.push_back(seconds(clock));
        clock.restart();
        shown.grid->setCurrentIndex(shown.grid->model()->index(999, 4));
        shown.window.grab();
        times.push_back(seconds(clock));
        clock.restart();
        shown.window.update();
        shown.window.grab();
        times.push_back(seconds(clock));
        return times;
    };
    // Each figure is the best of five runs: these are milliseconds, and noise
    // from other processes only ever adds.
    std::vector<double> plain(3, 1e9), withLong(3, 1e9);
    for (int run = 0; run < 5; ++run) {
        const std::vector<double> a = measure(false), b = measure(true);
        for (std::size_t i = 0; i < 3; ++i) {
            plain[i] = std::min(plain[i], a[i]);
            withLong[i] = std::min(withLong[i], b[i]);
        }
    }
    const char* names[] = {"start with a 10 MB address, x without", "click its row, x without",
                           "repaint, x without"};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const double ratio = withLong[i] / plain[i];
        std::printf("%-46s %10.3f   goal <= %-6g %s (%.1f ms, %.1f ms without)\n", names[i], ratio, 1.2,
                    ratio <= 1.2 ? "ok" : "MISSED", withLong[i] * 1e3, plain[i] * 1e3);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication qt(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: ambulog-bench DATABASE [--runs N]\n");
        return 2;
    }
    setCallDatabasePath(arguments.at(1));
    if (arguments.contains(QStringLiteral("--startup")))
        return startUp();
    const int runsAt = int(arguments.indexOf(QStringLiteral("--runs")));
    const int runs = runsAt > 0 ? arguments.value(runsAt + 1).toInt() : 5;

    Figures figures;
    for (int run = 0; run < runs; ++run)
        measureRun(arguments.at(1), figures, run == 0);

    const Floor floor = measureEngineFloor(arguments.at(1));
    measureReport(figures, figures.median("floor"));
    std::printf("floor: median %.3f s over %d runs, for %lld bytes", figures.median("floor"), runs,
                static_cast<long long>(floor.bytes));
    if (!isPostgresUri(arguments.at(1)))
        std::printf("; the same loop without the engine's mutex: %.3f x floor",
                    figures.median("floor without mutex"));
    std::printf("\n");
    const struct {
        const char* name;
        const char* what;
        double goal;
    } rows[] = {
        {"open", "open 1M calls + first paint, x floor", isPostgresUri(arguments.at(1)) ? 1.5 : 1.3},
        {"memory", "peak memory above empty, x result bytes", 1.5},
        {"close", "close (frees the snapshot), x floor", 0.05},
        {"sort", "sort by patient's name, x byte sort", 3.0},
        {"sort again", "same sort chosen again, x byte sort", 0.3},
        {"search 1%", "search matching ~1%, x floor", 0.2},
        {"search 45%", "search matching ~45%, x floor", 1.0},
        {"search all", "search with an empty box, x floor", 1.0},
        {"startup", "program start to register painted, x floor", 2.0},
        {"report first page", "report window to its first page painted, s", 1.0},
        {"report pdf", "PDF of the whole report, x floor", 200},
        {"report pdf memory", "PDF: peak memory added, MB", 64},
        {"report csv", "CSV of every call, x floor", 3.0},
        {"report csv memory", "CSV: peak memory added, MB", 64},
    };
    for (const auto& row : rows) {
        const double value = figures.median(row.name);
        std::printf("%-46s %10.3f   goal <= %-6g %s\n", row.what, value, row.goal,
                    value <= row.goal ? "ok" : "MISSED");
    }
    measureLongValue(arguments.at(1));
    return 0;
}
