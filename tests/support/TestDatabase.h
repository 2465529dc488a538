#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

class QTestData;
struct sqlite3;
struct pg_conn;

// The engines a data-layer test runs on, by the names its rows carry.
const QString sqliteEngine = QStringLiteral("SQLite");
const QString postgresEngine = QStringLiteral("PostgreSQL");
const QStringList engines = {sqliteEngine, postgresEngine};

// Adds the engine column that every case of a per-engine test starts with.
void addEngineColumn();
// One case on one engine: the row's name starts with the engine's.
QTestData& engineRow(const QString& engine, const char* name);
// The cases of a test without a table of its own: one per engine.
void onEveryEngine();

// A fresh call database with the real schema, for one test: a file in a
// temporary folder, or a new database on the PostgreSQL server that libpq's
// environment names (the one pg_virtualenv starts for the test run).
// The windows and connections of the test use it as the call database.
class TestDatabase {
public:
    explicit TestDatabase(const QString& engine = sqliteEngine);
    // A file from another schema: one made by an earlier version of the program.
    TestDatabase(const QString& engine, const QString& schemaPath);
    ~TestDatabase();
    // The call database as the program is built for it: a file path or a URI.
    const QString& path() const { return path_; }
    bool onServer() const { return server_ != nullptr; }

    // Runs SQL on a connection of its own, as another program would; fails the test on error.
    void exec(const QString& sql, const QVariantList& values = {}) const;
    // The rows a query returns, each row's cells joined with "|" (NULL as "<null>").
    QStringList rows(const QString& sql, const QVariantList& values = {}) const;
    QString value(const QString& sql, const QVariantList& values = {}) const;
    // Runs SQL that the database must refuse; the engine's message, empty when it was not refused.
    QString refusal(const QString& sql) const;

    // Adds a call with the given columns (name -> value), as another program would.
    void addCall(const QVariantMap& columns) const;
    // Adds calls that differ in specialization, address, name, sex and birth date.
    void addCalls(const QStringList& specializations) const;
    int callCount() const;

    // The server's plan for a statement, one line per step, with every other
    // way than an index made as dear as the planner allows.
    QString serverPlan(const QString& sql, const QVariantList& values) const;
    // Ends every connection to the server's database, as a server shutting
    // down does, and lets no new one in until it is reachable again.
    void setServerReachable(bool reachable) const;

private:
    QTemporaryDir folder_;
    QString path_;
    QByteArray serverDatabase_;
    mutable pg_conn* server_ = nullptr;
};

// Another program holding the call database locked against writes while it lives.
class WriteLock {
public:
    explicit WriteLock(const TestDatabase& database);
    ~WriteLock();

private:
    sqlite3* file_ = nullptr;
    pg_conn* server_ = nullptr;
};

// The rows a query returns from any database file, each row's cells joined with "|".
QStringList queryRows(const QString& path, const QString& sql, const QVariantList& values = {});

// A second handle on the file, for locking it or changing it behind the program's back.
sqlite3* openOtherConnection(const QString& path);
