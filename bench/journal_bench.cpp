// Measures what the change journal costs: a save and a delete through the
// register's data layer on a copy of a large call database with the journal,
// against the same on a copy whose journal triggers are dropped; and the
// journal's size after a year of a busy station's changes.
//
//   ambulog-journal-bench DATABASE [--runs N]
//
// scripts/bench runs it after the main benchmark.

#include "DataComponents.h"

#include "db/DatabasePath.h"
#include "db/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

void execute(sqlite3* db, const char* sql) {
    char* failure = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &failure) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, failure);
        std::exit(1);
    }
}

qint64 number(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    const qint64 value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The register's data set over one stretch of calls, through which the
// saves and deletes go as the windows send them.
struct Calls {
    explicit Calls(const QString& path, int first) {
        setCallDatabasePath(path);
        parts =
            addDataComponents(&owner, QStringLiteral("SELECT * FROM Vse WHERE \"Код\" >= %1 AND \"Код\" < %2")
                                          .arg(first)
                                          .arg(first + 1000));
        loadComponents(&owner);
    }
    QObject owner;
    DataComponents parts;
};

struct Costs {
    std::vector<double> save;
    std::vector<double> remove;
};

void measure(const QString& path, int first, int operations, Costs& costs) {
    Calls calls(path, first);
    Query& query = *calls.parts.query;
    const int address = query.fieldByName(QStringLiteral("Адрес")).index;
    QElapsedTimer clock;
    for (int i = 0; i < operations; ++i) {
        query.moveTo(i);
        query.edit();
        query.setText(address, QStringLiteral("ул. Новая, д. %1").arg(i));
        clock.start();
        query.post();
        costs.save.push_back(clock.nsecsElapsed() / 1e3);
    }
    for (int i = 0; i < operations; ++i) {
        query.moveTo(operations);
        clock.start();
        query.remove();
        costs.remove.push_back(clock.nsecsElapsed() / 1e3);
    }
}

// A year of a station with the given calls: each call written once, a
// third of them changed once afterwards, one in two hundred deleted.
void journalOfAYear(const QString& source, const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    execute(db, ("ATTACH '" + source.toUtf8() + "' AS source").constData());
    execute(db, "BEGIN");
    execute(db, "INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Дата вызова\", \"Адрес\", "
                "\"ФИО пациента\", \"Дата рождения\", \"Пол\", \"Действие\") SELECT \"Номер бригады\", "
                "\"Специализация бригады\", \"Дата вызова\", \"Адрес\", \"ФИО пациента\", \"Дата рождения\", "
                "\"Пол\", \"Действие\" FROM source.Vse");
    execute(db,
            "UPDATE Vse SET \"Действие\" = 'Госпитализирован' WHERE \"Код\" % 3 = 0 AND \"Действие\" IS NOT "
            "'Госпитализирован'");
    execute(db, "DELETE FROM Vse WHERE \"Код\" % 200 = 7");
    execute(db, "COMMIT");
    const qint64 calls = number(db, "SELECT count(*) FROM source.Vse");
    const qint64 entries = number(db, "SELECT count(*) FROM Zhurnal");
    const qint64 bytes = number(db, "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'Zhurnal%'");
    const qint64 callBytes = number(db, "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'Vse%'");
    std::printf("journal of a year: %lld calls, %lld entries, %.1f MiB (%.0f bytes an entry; the calls "
                "themselves %.1f MiB)\n",
                calls, entries, bytes / 1048576.0, double(bytes) / double(entries), callBytes / 1048576.0);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ambulog-journal-bench DATABASE [--runs N]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int runs = argc >= 4 && QByteArray(argv[2]) == "--runs" ? std::max(1, atoi(argv[3])) : 5;
    QTemporaryDir folder(QFileInfo(source).absolutePath() + QStringLiteral("/journal-bench-XXXXXX"));
    const QString with = folder.filePath(QStringLiteral("with.db"));
    const QString without = folder.filePath(QStringLiteral("without.db"));
    QFile::copy(source, with);
    {
        // The first open gives a database made before the journal its journal.
        Calls migrate(with, 1);
    }
    QFile::copy(with, without);
    sqlite3* db = nullptr;
    sqlite3_open(without.toUtf8().constData(), &db);
    for (const char* table : {"Vse", "Specializaciy", "Deistviy"})
        for (const char* operation : {"insert", "update", "delete"})
            execute(db, QStringLiteral("DROP TRIGGER \"Zhurnal: %1 %2\"")
                            .arg(QLatin1String(table), QLatin1String(operation))
                            .toUtf8()
                            .constData());
    sqlite3_close(db);

    Costs withJournal, withoutJournal;
    const int operations = 100;
    for (int run = 0; run < runs; ++run) {
        // Alternating copies and fresh stretches of calls: both see the same machine and the same cache.
        const int first = 1 + run * 2000;
        measure(with, first, operations, withJournal);
        measure(without, first + 1000, operations, withoutJournal);
    }
    const double save = median(withJournal.save) / median(withoutJournal.save);
    const double remove = median(withJournal.remove) / median(withoutJournal.remove);
    std::printf("save with the journal: %.0f us, without: %.0f us, %.3f x   goal <= 1.1 %s\n",
                median(withJournal.save), median(withoutJournal.save), save, save <= 1.1 ? "ok" : "MISSED");
    std::printf("delete with the journal: %.0f us, without: %.0f us, %.3f x   goal <= 1.1 %s\n",
                median(withJournal.remove), median(withoutJournal.remove), remove,
                remove <= 1.1 ? "ok" : "MISSED");

    const QString year = folder.filePath(QStringLiteral("year.db"));
    {
        sqlite3* empty = nullptr;
        sqlite3_open(year.toUtf8().constData(), &empty);
        for (const char* file : {AMBULOG_SCHEMA_FILE, AMBULOG_JOURNAL_FILE}) {
            QFile schema(QString::fromUtf8(file));
            schema.open(QIODevice::ReadOnly);
            execute(empty, schema.readAll().constData());
        }
        sqlite3_close(empty);
    }
    journalOfAYear(source, year);
    return 0;
}
