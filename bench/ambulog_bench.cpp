// Measures the program's work on large call databases against a floor
// measured in the same run: a bare loop that reads every cell of
// "SELECT * FROM Vse" and keeps nothing. Every figure is the median over the
// runs of a ratio to that run's floor (or, for memory, to the bytes the loop
// read), printed per database with the goal beside it. With two databases the
// session table's last column is how far the second one's ratios are from the
// first one's.
//
//   ambulog-bench DATABASE... [--program EXECUTABLE]... [--runs N] [--long-values | --report | --find]
//
// Each --program is the ambulog executable built for the database in the
// same place of the list; it is then also timed from outside, as a person
// starts it.
//
// Each run starts the program twice as a child process, on the database and
// on an empty one, and takes it through a whole session with the register's
// own commands: start, the five sorts, the five again, the searches, the five
// sorts once more. Each run also times the floor's loop keeping every cell,
// and each session and that loop start after a pause that gives the memory
// freed before them back to the machine's host. The first database is also opened in this process for the
// register's own figures (open and first paint, close, the sort against a byte
// sort), the report and the long-value cases; --long-values runs only those,
// on the first database, --report only the report against one floor, and
// --find only the find line's keystrokes, in seconds, on the first database. Run it with
// QT_QPA_PLATFORM=offscreen; scripts/bench does all of it.

#include "DataComponents.h"
#include "ServerFloor.h"
#include "TestDatabase.h"
#include "WindowSet.h"

#include "controls/DataEdit.h"
#include "controls/DataGrid.h"
#include "db/DatabasePath.h"
#include "db/EngineRegistry.h"
#include "db/Query.h"
#include "program/ProgramWindows.h"
#include "register/CallSearch.h"
#include "register/Unit2.h"
#include "register/Unit4.h"
#include "reports/CallReport.h"
#include "reports/ReportExport.h"
#include "reports/ReportLayout.h"
#include "reports/widgets/ReportWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <map>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

double seconds(const QElapsedTimer& clock) {
    return clock.nsecsElapsed() / 1e9;
}

// A figure of /proc/PROCESS/status, in kilobytes.
long statusKilobytes(const char* key, const QString& process = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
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

// In a virtual machine that hands freed memory back to its host, a page
// touched for the first time costs many times what it does on a real machine,
// and a page freed a moment ago costs next to nothing: the host takes pages
// back a few seconds after they are freed. Every timed start waits that long
// first, so that each starts from fresh memory, as a station's first start of
// the day does, and no figure rides on the memory an earlier one just freed.
void waitForTheHostToTakeBackFreedMemory() {
    sleep(10);
}

// The floor's loop copying every cell into fresh memory, with two bytes of
// length each, in huge pages as the program's rows are, on a connection
// without the engine's mutex as the program's are: a program that keeps the
// rows cannot do less, and on such a machine this shows what that costs.
double measureKeepingLoop(const QString& path, qint64 bytes) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Vse", -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    const std::size_t size = std::size_t(bytes) * 2 + (std::size_t(64) << 20);
    void* mapped =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    madvise(mapped, size, MADV_HUGEPAGE);
    auto* kept = static_cast<char*>(mapped);
    QElapsedTimer clock;
    clock.start();
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int i = 0; i < columns; ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            const int length = sqlite3_column_bytes(statement, i);
            std::memcpy(kept, &length, 2);
            if (length > 0)
                std::memcpy(kept + 2, text, std::size_t(length));
            kept += 2 + length;
        }
    const double elapsed = seconds(clock);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    munmap(mapped, size);
    return elapsed;
}

// The floor of the engine the database is on.
Floor measureEngineFloor(const QString& path) {
    if (!hasUriScheme(path))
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
    double median(const std::string& name) const {
        const auto found = samples.find(name);
        if (found == samples.end() || found->second.empty())
            return NAN;
        auto values = found->second;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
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

// The register's sort commands, by their menu items.
const char* const sortCommands[] = {"N7", "N8", "N9", "N10", "N11"};

// Lets the register show what the last command did, as the user sees it.
void showRegister() {
    QApplication::processEvents();
    Form2->grab();
}

// Lets the register read the rest of its rows between events, as it does
// while the user looks at the first ones. A timed step shows the register
// once it is done, as every other step does.
void readEveryRow() {
    if (Form2->ADOQuery1->readingRows()) {
        QEventLoop loop;
        QObject::connect(Form2->ADOQuery1, &Query::readingFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// When a widget has first been painted, in seconds on the given clock: the
// paint is done at once from here, so that the time includes it.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, const QElapsedTimer& clock)
        : clock_(clock) {
        widget->installEventFilter(this);
    }
    double seconds = NAN;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        seconds = ::seconds(clock_);
        return true;
    }

private:
    const QElapsedTimer& clock_;
};

// The child's side: the whole program as main() starts it, then a session
// with the register's commands. Prints one "figure value" line per step, in
// seconds, and the peak resident memory in kilobytes.
int runSession() {
    Application application;
    createWindowSet(application);
    Form2->show();
    showRegister();
    std::printf("startup %.6f\n", sinceProcessStart());
    readEveryRow();
    showRegister();
    std::printf("all-rows %.6f\n", sinceProcessStart());
    std::printf("memory-start %ld\n", statusKilobytes("VmHWM:"));

    QElapsedTimer clock;
    const auto timed = [&](const std::string& name, const std::function<void()>& step) {
        clock.restart();
        step();
        showRegister();
        std::printf("%s %.6f\n", name.c_str(), seconds(clock));
    };
    for (const char* command : sortCommands)
        timed(std::string("sort-") + command, [&] { choose(Form2, command); });
    for (const char* command : sortCommands)
        timed(std::string("again-") + command, [&] { choose(Form2, command); });
    // A search shows its first calls as the start does, and reads the rest
    // between events: the time until they are painted is printed beside the
    // time until every call is in.
    const auto search = [&](const std::string& name, const QString& text) {
        timed(name, [&] {
            FirstPaint painted(Form2->DBGrid1->viewport(), clock);
            searchCalls(*Form2->ADOQuery1, text);
            readEveryRow();
            // A result that fits in the first slice is painted once the
            // events are seen to.
            if (std::isnan(painted.seconds))
                QApplication::processEvents();
            std::printf("%s-first %.6f\n", name.c_str(), painted.seconds);
        });
    };
    search("search-1", QStringLiteral("Аку"));
    search("search-45", QStringLiteral("Лин"));
    search("search-all", QString());
    for (const char* command : sortCommands)
        timed(std::string("resort-") + command, [&] { choose(Form2, command); });
    std::printf("rows %d\n", Form2->ADOQuery1->recordCount());
    std::printf("memory-session %ld\n", statusKilobytes("VmHWM:"));
    std::fflush(stdout);
    return 0;
}

std::map<std::string, double> session(const QString& path) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {path, QStringLiteral("--session")});
    child.waitForFinished(-1);
    std::map<std::string, double> values;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            values[parts[0].toStdString()] = parts[1].toDouble();
    }
    return values;
}

struct Figure {
    std::string name;
    std::string what;
    double goal;
};

// The figures in the order they print. Names match the session's lines, or
// their sum over the five sort commands.
std::vector<Figure> figureTable() {
    std::vector<Figure> table = {
        {"startup", "program start to the first calls shown, x floor", 0.25},
        {"all-rows", "program start to every call read, x floor", 1.4},
        {"memory-start", "peak memory above empty after start, x result bytes", 0.75},
        {"memory-session", "peak memory above empty over a session, x result bytes", 0.75},
    };
    const char* const columns[] = {"Специализация бригады", "Адрес", "ФИО пациента", "Пол", "Дата рождения"};
    for (int i = 0; i < 5; ++i)
        table.push_back(
            {std::string("sort-") + sortCommands[i], std::string("sort [") + columns[i] + "], x floor", 1.0});
    for (int i = 0; i < 5; ++i)
        table.push_back({std::string("again-") + sortCommands[i],
                         std::string("  chosen again, x floor: [") + columns[i] + "]", 0.05});
    table.push_back({"search-1", "search matching ~1% (\"Аку\"), x floor", 0.2});
    table.push_back({"search-45", "search matching ~45% (\"Лин\"), x floor", 1.0});
    table.push_back({"search-45-first", "  its first calls shown, x floor", 0.25});
    table.push_back({"search-all", "search with an empty box, x floor", 1.0});
    table.push_back({"search-all-first", "  its first calls shown, x floor", 0.25});
    for (int i = 0; i < 5; ++i)
        table.push_back({std::string("resort-") + sortCommands[i],
                         std::string("  after the searches, x floor: [") + columns[i] + "]", 1.0});
    table.push_back({"program-first", "the ambulog executable: start to first calls shown, x floor", 0.25});
    table.push_back({"program-all", "  start to every call read, x floor", 1.4});
    table.push_back(
        {"program-memory", "  peak memory above empty with every call read, x result bytes", 0.75});
    table.push_back({"writer-wait", "  another client's save made at the first calls waits, x floor", 1.4});
    return table;
}

// The ambulog executable itself, as a person starts it, with Qt's logging
// rules turning on the lines it writes when the first calls are shown and
// when the last one is read: the seconds from starting the process to each,
// and its peak memory once every call is in. With a writer, another client
// makes a save on the file as soon as the first calls are shown, and the
// seconds it waits for the program's read are what is given instead.
struct ProgramTimes {
    double firstRows = 0;
    double allRows = 0;
    long peakKilobytes = 0;
};

// A save that changes nothing the register shows: the file's user version
// written again as it is.
double timeSaveOnFile(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 600000);
    sqlite3_stmt* version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    sqlite3_step(version);
    const QByteArray save =
        "BEGIN IMMEDIATE; PRAGMA user_version = " + QByteArray::number(sqlite3_column_int(version, 0)) +
        "; COMMIT;";
    sqlite3_finalize(version);
    QElapsedTimer clock;
    clock.start();
    const int result = sqlite3_exec(db, save.constData(), nullptr, nullptr, nullptr);
    const double waited = seconds(clock);
    if (result != SQLITE_OK)
        std::fprintf(stderr, "the save on %s failed: %s\n", qPrintable(path), sqlite3_errmsg(db));
    sqlite3_close(db);
    return waited;
}

ProgramTimes timeProgram(const QString& executable, const QString& saveOn = {}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ambulog.progress.info=true"));
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    ProgramTimes times;
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    program.start(executable, {});
    while (times.allRows == 0 && program.waitForReadyRead(-1)) {
        said += program.readAllStandardError();
        if (times.firstRows == 0 && said.contains("first rows shown")) {
            times.firstRows = seconds(clock);
            if (!saveOn.isEmpty()) {
                times.allRows = timeSaveOnFile(saveOn);
                break;
            }
        }
        if (said.contains("every row read")) {
            times.allRows = seconds(clock);
            times.peakKilobytes = statusKilobytes("VmHWM:", QString::number(program.processId()));
        }
    }
    if (times.allRows == 0)
        std::fprintf(stderr, "%s said: %s\n", qPrintable(executable), said.constData());
    program.terminate();
    program.waitForFinished(-1);
    return times;
}

struct Measured {
    QString path;
    QString program; // the ambulog executable built for this database; none to leave it out
    Figures figures;
    qint64 bytes = 0;
    int rows = 0;
};

void measureRun(Measured& measured, const QString& emptyPath) {
    const Floor floor = measureEngineFloor(measured.path);
    measured.bytes = floor.bytes;
    measured.figures.add("floor", floor.seconds);
    if (!hasUriScheme(measured.path))
        measured.figures.add("floor without mutex",
                             measureFloor(measured.path, SQLITE_OPEN_NOMUTEX).seconds / floor.seconds);

    waitForTheHostToTakeBackFreedMemory();
    const auto values = session(measured.path);
    const auto empty = session(emptyPath);
    if (!hasUriScheme(measured.path)) {
        waitForTheHostToTakeBackFreedMemory();
        measured.figures.add("keeping loop", measureKeepingLoop(measured.path, floor.bytes) / floor.seconds);
    }
    if (!measured.program.isEmpty()) {
        waitForTheHostToTakeBackFreedMemory();
        const ProgramTimes times = timeProgram(measured.program);
        measured.figures.add("program-first", times.firstRows / floor.seconds);
        measured.figures.add("program-all", times.allRows / floor.seconds);
        measured.figures.add("program-memory",
                             (times.peakKilobytes - empty.at("memory-start")) * 1024.0 / double(floor.bytes));
        if (!hasUriScheme(measured.path))
            measured.figures.add("writer-wait",
                                 timeProgram(measured.program, measured.path).allRows / floor.seconds);
    }
    for (const auto& [name, value] : values) {
        if (name == "rows")
            measured.rows = int(value);
        else if (name.starts_with("memory"))
            measured.figures.add(name, (value - empty.at(name)) * 1024.0 / double(floor.bytes));
        else
            measured.figures.add(name, value / floor.seconds);
    }
}

// Forgets the peak memory so far, so that the next peak is that of what follows.
void resetMemoryPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The register's data components in this process: open and first paint, the
// memory that takes, the sort by patient's name against a byte sort of the
// same names, and close.
void measureRegister(const QString& path, Figures& figures, bool first) {
    const Floor floor = measureEngineFloor(path);

    malloc_trim(0);
    // The server's floor holds its whole result at once; the peak starts again here.
    resetMemoryPeak();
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

    clock.restart();
    calls.query.close();
    figures.add("close", seconds(clock) / floor.seconds);
}

// The find line as a dispatcher types into it, one key at a time: each
// keystroke until the register has painted what it shows, in seconds. The
// texts go from matching most calls to matching none, each typed on from
// the one before and then cleared, as typing over it does.
void measureFindLine(int runs) {
    Application application;
    createWindowSet(application);
    Form2->show();
    showRegister();
    readEveryRow();
    showRegister();
    const QString texts[] = {QStringLiteral("линейная"), QStringLiteral("садовая"), QStringLiteral("щщщ"),
                             QStringLiteral("№ 2153")};
    std::printf("\nthe find line, %d calls, seconds a keystroke until painted (goal <= 0.1 at a million):\n",
                Form2->ADOQuery1->recordCount());
    Form2->FindCalls->trigger();
    for (const QString& text : texts) {
        std::vector<double> times;
        int shown = 0;
        for (int run = 0; run < runs; ++run) {
            for (qsizetype typed = 1; typed <= text.size(); ++typed) {
                QElapsedTimer clock;
                clock.start();
                Form2->FindText->setText(text.left(typed));
                showRegister();
                times.push_back(seconds(clock));
            }
            shown = Form2->DBGrid1->model()->rowCount();
            QElapsedTimer clock;
            clock.start();
            Form2->FindText->clear();
            showRegister();
            times.push_back(seconds(clock));
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-10s shown %8d   median %.3f   slowest %.3f\n", qPrintable(text), shown,
                    times[times.size() / 2], times.back());
    }
    Form2->CloseFind->trigger();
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
        std::printf("report pages: %d, the first painted after %.2f s\n",
                    window.reportLayoutForTests().pageCount(), seconds(clock));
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
        layout = std::make_unique<ReportLayout>(report, ReportContent::CallsAndSummary);
        writePdf(*layout, pdf, {});
    });
    const QString csv = folder.filePath(QStringLiteral("calls.csv"));
    measure("report csv", csv, [&] { writeCsv(report, csv, {}); });
}

// Fills the test database with the first 2,000 calls of the database at the
// path; with a column given, another client that ignores the file's checks
// then stores a value of that many characters in it for the 1,000th call.
void fillFirstCalls(const TestDatabase& calls, const QString& path, const char* column = nullptr,
                    int characters = 0) {
    sqlite3* db = openOtherConnection(calls.path());
    QByteArray fill = "PRAGMA ignore_check_constraints = ON; ATTACH '" + path.toUtf8() +
                      "' AS big; INSERT INTO Vse SELECT * FROM big.Vse ORDER BY 1 LIMIT 2000; DETACH big;";
    if (column)
        fill += QByteArray("UPDATE Vse SET \"") + column + "\" = printf('%." +
                QByteArray::number(characters) + "c', 'я') WHERE \"Код\" = 1000;";
    sqlite3_exec(db, fill.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Prints each figure, the best of five runs with and without the long value:
// these are milliseconds, and noise from other processes only ever adds.
void printLongValueFigures(const std::function<std::vector<double>(bool)>& measure,
                           const std::vector<const char*>& names) {
    std::vector<double> plain(names.size(), 1e9), withLong(names.size(), 1e9);
    for (int run = 0; run < 5; ++run) {
        const std::vector<double> a = measure(false), b = measure(true);
        for (std::size_t i = 0; i < names.size(); ++i) {
            plain[i] = std::min(plain[i], a[i]);
            withLong[i] = std::min(withLong[i], b[i]);
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double ratio = withLong[i] / plain[i];
        std::printf("%-46s %10.3f   goal <= %-6g %s (%.1f ms, %.1f ms without)\n", names[i], ratio, 1.2,
                    ratio <= 1.2 ? "ok" : "MISSED", withLong[i] * 1e3, plain[i] * 1e3);
    }
    std::fflush(stdout);
}

// What the long value costs by itself, the best of five: reading it from the
// file with nothing else, and making it the text an edit holds. No window can
// show the value whole for less, so these bound the ratios above from below.
void printLongValueOwnCost(const QString& path, const char* column) {
    double reading = 1e9, decoding = 1e9;
    for (int run = 0; run < 5; ++run) {
        TestDatabase calls;
        fillFirstCalls(calls, path, column, 10000000);
        sqlite3* db = openOtherConnection(calls.path());
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QByteArray("SELECT \"") + column + "\" FROM Vse WHERE \"Код\" = 1000";
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        QElapsedTimer clock;
        clock.start();
        sqlite3_step(statement);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const int bytes = sqlite3_column_bytes(statement, 0);
        reading = std::min(reading, seconds(clock));
        clock.restart();
        const QString decoded = QString::fromUtf8(text, bytes);
        decoding = std::min(decoding, seconds(clock));
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    std::printf("the 10 MB %s alone: read from the file %.1f ms, made an edit's text %.1f ms\n", column,
                reading * 1e3, decoding * 1e3);
    std::fflush(stdout);
}

// One 10 MB address that another client stored among 2,000 calls must cost
// the register no more than 1.2 x the same calls without it: opening and
// painting, clicking that call (the editor's address edit shows it whole),
// and repainting. Both files are the first 2,000 calls of the database.
void measureLongValue(const QString& path) {
    const auto measure = [&](bool longAddress) {
        TestDatabase calls;
        fillFirstCalls(calls, path, longAddress ? "Адрес" : nullptr, 10000000);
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
    printLongValueFigures(
        measure, {"start with a 10 MB address, x without", "click its row, x without", "repaint, x without"});
    printLongValueOwnCost(path, "Адрес");
}

// The windows and files where a long value was seen to freeze the program,
// with and without it among the same 2,000 calls: the call editor opened on
// a call with a 10 MB patient's name; "Отчеты" to its first page, its PDF and
// its CSV with a 1 MB address among the calls.
void measureLongValueWindows(const QString& path) {
    const auto measureEditor = [&](bool longName) {
        WindowSet windows([&](TestDatabase& calls) {
            fillFirstCalls(calls, path, longName ? "ФИО пациента" : nullptr, 10000000);
        });
        Form2->DBGrid1->setCurrentIndex(Form2->DBGrid1->model()->index(999, 2));
        // "Изменить вызов" shows the editor modally; showing it modeless is the same work without
        // the nested loop.
        QElapsedTimer clock;
        clock.start();
        Form4->show();
        Form4->grab();
        const double opened = seconds(clock);
        Form4->hide();
        return std::vector<double>{opened};
    };
    printLongValueFigures(measureEditor, {"editor on a 10 MB patient's name, x without"});
    printLongValueOwnCost(path, "ФИО пациента");
    const auto measureReport = [&](bool longAddress) {
        TestDatabase calls;
        fillFirstCalls(calls, path, longAddress ? "Адрес" : nullptr, 1000000);
        Register shown;
        shown.query.open();
        std::vector<double> times;
        QElapsedTimer clock;
        clock.start();
        {
            ReportWindow window(shown.query, QString());
            window.show();
            window.grab();
            times.push_back(seconds(clock));
        }
        QTemporaryDir folder(QDir::current().filePath(QStringLiteral("long-XXXXXX")));
        const CallReport report(shown.query, QString(), QDateTime::currentDateTime());
        clock.restart();
        const ReportLayout layout(report, ReportContent::CallsAndSummary);
        writePdf(layout, folder.filePath(QStringLiteral("calls.pdf")), {});
        times.push_back(seconds(clock));
        clock.restart();
        writeCsv(report, folder.filePath(QStringLiteral("calls.csv")), {});
        times.push_back(seconds(clock));
        return times;
    };
    printLongValueFigures(
        measureReport, {"report with a 1 MB address, x without", "its PDF, x without", "its CSV, x without"});
}

void printSessions(const std::vector<Measured>& databases, int runs) {
    for (const Measured& measured : databases)
        std::printf(
            "%s: %d calls, %lld bytes of cells; floor: median %.3f s over %d runs; the same loop "
            "without the engine's mutex: %.3f x floor; keeping every cell in fresh memory: %.3f x floor\n",
            qPrintable(measured.path), measured.rows, static_cast<long long>(measured.bytes),
            measured.figures.median("floor"), runs, measured.figures.median("floor without mutex"),
            measured.figures.median("keeping loop"));
    std::printf("\n%-60s", "figure (median ratio)");
    for (const Measured& measured : databases)
        std::printf(" %12d", measured.rows);
    if (databases.size() > 1)
        std::printf("   change");
    std::printf("   goal\n");
    for (const Figure& figure : figureTable()) {
        // Column width counts bytes; the Cyrillic names take two per letter.
        const QString what = QString::fromStdString(figure.what);
        std::printf("%s%*s", figure.what.c_str(), int(std::max<qsizetype>(0, 60 - what.size())), "");
        bool met = true;
        for (const Measured& measured : databases) {
            const double value = measured.figures.median(figure.name);
            met = met && value <= figure.goal;
            std::printf(" %12.3f", value);
        }
        if (databases.size() > 1) {
            const double first = databases.front().figures.median(figure.name);
            const double last = databases.back().figures.median(figure.name);
            std::printf("   %+5.0f%%", (last / first - 1) * 100);
        }
        std::printf("   <= %-5g %s\n", figure.goal, met ? "ok" : "MISSED");
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication qt(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.size() == 2 && arguments.at(1) == u"--session") {
        setCallDatabasePath(arguments.at(0));
        return runSession();
    }
    int runs = 5;
    const qsizetype runsAt = arguments.indexOf(QStringLiteral("--runs"));
    if (runsAt >= 0) {
        runs = arguments.value(runsAt + 1).toInt();
        arguments.remove(runsAt, 2);
    }
    const bool longValuesOnly = arguments.removeAll(QStringLiteral("--long-values")) > 0;
    const bool reportOnly = arguments.removeAll(QStringLiteral("--report")) > 0;
    const bool findOnly = arguments.removeAll(QStringLiteral("--find")) > 0;
    QStringList programs;
    for (qsizetype at = arguments.indexOf(QStringLiteral("--program")); at >= 0;
         at = arguments.indexOf(QStringLiteral("--program"))) {
        programs << arguments.value(at + 1);
        arguments.remove(at, 2);
    }
    if (arguments.isEmpty() || runs < 1) {
        std::fprintf(stderr,
                     "usage: ambulog-bench DATABASE... [--program EXECUTABLE]... [--runs N] [--long-values | "
                     "--report | --find]\n");
        return 2;
    }
    if (longValuesOnly) {
        measureLongValue(arguments.first());
        measureLongValueWindows(arguments.first());
        return 0;
    }
    if (findOnly) {
        setCallDatabasePath(arguments.first());
        measureFindLine(runs);
        return 0;
    }
    if (reportOnly) {
        setCallDatabasePath(arguments.first());
        const double floor = measureEngineFloor(arguments.first()).seconds;
        Figures figures;
        measureReport(figures, floor);
        std::printf("floor %.3f s; PDF %.1f x floor, %.1f MB added; CSV %.2f x floor, %.1f MB added\n", floor,
                    figures.median("report pdf"), figures.median("report pdf memory"),
                    figures.median("report csv"), figures.median("report csv memory"));
        return 0;
    }

    const TestDatabase empty;
    std::vector<Measured> databases;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        databases.push_back({arguments.at(i), programs.value(i), {}, 0, 0});
    for (int run = 0; run < runs; ++run)
        for (Measured& measured : databases)
            measureRun(measured, empty.path());
    printSessions(databases, runs);

    const QString first = arguments.first();
    setCallDatabasePath(first);
    Figures figures;
    for (int run = 0; run < runs; ++run)
        measureRegister(first, figures, run == 0);
    measureReport(figures, databases.front().figures.median("floor"));
    std::printf("\nthe register in this process, %s:\n", qPrintable(first));
    const struct {
        const char* name;
        const char* what;
        double goal;
    } rows[] = {
        {"open", "open the calls + first paint, x floor", hasUriScheme(first) ? 1.5 : 1.3},
        {"memory", "peak memory above empty, x result bytes", 1.5},
        {"close", "close (frees the snapshot), x floor", 0.05},
        {"sort", "sort by patient's name, x byte sort", 3.0},
        {"sort again", "same sort chosen again, x byte sort", 0.3},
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
    if (!hasUriScheme(first)) {
        measureLongValue(first);
        measureLongValueWindows(first);
    }
    return 0;
}
