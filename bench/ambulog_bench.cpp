// Measures the program's work on large call databases against a floor
// measured in the same run: a bare sqlite3 loop that reads every cell of
// "SELECT * FROM Vse" and keeps nothing. Every figure is the median over the
// runs of a ratio to that run's floor (or, for memory, to the bytes the loop
// read), printed per database with the goal beside it. With two databases the
// last column is how far the second one's ratios are from the first one's.
//
//   ambulog-bench DATABASE... [--runs N]
//
// Each run starts the program twice as a child process, on the database and
// on an empty one, and takes it through a whole session with the register's
// own commands: start, the five sorts, the five again, the searches, the five
// sorts once more. Run it with QT_QPA_PLATFORM=offscreen; scripts/bench does
// all of it.

#include "TestDatabase.h"
#include "WindowSet.h"

#include "db/DatabasePath.h"
#include "db/Query.h"
#include "register/CallSearch.h"
#include "register/Unit2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <string>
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

// The child's side: the whole program as main() starts it, then a session
// with the register's commands. Prints one "figure value" line per step, in
// seconds, and the peak resident memory in kilobytes.
int runSession() {
    Application application;
    createWindows(application);
    Form2->show();
    showRegister();
    std::printf("startup %.6f\n", sinceProcessStart());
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
    timed("search-1", [] { searchCalls(*Form2->ADOQuery1, QStringLiteral("Аку")); });
    timed("search-45", [] { searchCalls(*Form2->ADOQuery1, QStringLiteral("Лин")); });
    timed("search-all", [] { searchCalls(*Form2->ADOQuery1, QString()); });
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

struct Figure {
    std::string name;
    std::string what;
    double goal;
};

// The figures in the order they print. Names match the session's lines, or
// their sum over the five sort commands.
std::vector<Figure> figureTable() {
    std::vector<Figure> table = {
        {"startup", "program start to register shown with rows, x floor", 1.4},
        {"memory-start", "peak memory above empty after start, x result bytes", 1.35},
        {"memory-session", "peak memory above empty over a session, x result bytes", 1.35},
    };
    const char* const columns[] = {"Специализация бригады", "Адрес", "ФИО пациента", "Пол", "Дата рождения"};
    for (int i = 0; i < 5; ++i)
        table.push_back(
            {std::string("sort-") + sortCommands[i], std::string("sort [") + columns[i] + "], x floor", 1.5});
    for (int i = 0; i < 5; ++i)
        table.push_back({std::string("again-") + sortCommands[i],
                         std::string("  chosen again, x floor: [") + columns[i] + "]", 0.05});
    table.push_back({"search-1", "search matching ~1% (\"Аку\"), x floor", 0.2});
    table.push_back({"search-45", "search matching ~45% (\"Лин\"), x floor", 1.0});
    table.push_back({"search-all", "search with an empty box, x floor", 1.0});
    for (int i = 0; i < 5; ++i)
        table.push_back({std::string("resort-") + sortCommands[i],
                         std::string("  after the searches, x floor: [") + columns[i] + "]", 1.5});
    return table;
}

struct Measured {
    QString path;
    Figures figures;
    qint64 bytes = 0;
    int rows = 0;
};

void measureRun(Measured& measured, const QString& emptyPath) {
    const Floor floor = measureFloor(measured.path);
    measured.bytes = floor.bytes;
    measured.figures.add("floor", floor.seconds);
    measured.figures.add("floor without mutex",
                         measureFloor(measured.path, SQLITE_OPEN_NOMUTEX).seconds / floor.seconds);

    const auto values = session(measured.path);
    const auto empty = session(emptyPath);
    for (const auto& [name, value] : values) {
        if (name == "rows")
            measured.rows = int(value);
        else if (name.starts_with("memory"))
            measured.figures.add(name, (value - empty.at(name)) * 1024.0 / double(floor.bytes));
        else
            measured.figures.add(name, value / floor.seconds);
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
    if (arguments.isEmpty() || runs < 1) {
        std::fprintf(stderr, "usage: ambulog-bench DATABASE... [--runs N]\n");
        return 2;
    }

    const TestDatabase empty;
    std::vector<Measured> databases;
    for (const QString& path : arguments)
        databases.push_back({path, {}, 0, 0});
    for (int run = 0; run < runs; ++run)
        for (Measured& measured : databases)
            measureRun(measured, empty.path());

    for (const Measured& measured : databases)
        std::printf("%s: %d calls, %lld bytes of cells; floor: median %.3f s over %d runs; the same loop "
                    "without the engine's mutex: %.3f x floor\n",
                    qPrintable(measured.path), measured.rows, static_cast<long long>(measured.bytes),
                    measured.figures.median("floor"), runs, measured.figures.median("floor without mutex"));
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
    return 0;
}
