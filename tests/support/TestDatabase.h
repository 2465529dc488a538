#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

struct sqlite3;

// A fresh call database in a temporary folder, with the real schema, for one test.
// The windows and connections of the test use it as the call database.
class TestDatabase {
public:
    TestDatabase();
    // The same from another schema: a file made by an earlier version of the program.
    explicit TestDatabase(const QString& schemaPath);
    ~TestDatabase();
    const QString& path() const { return path_; }

    // Runs SQL on a connection of its own, as another program would; fails the test on error.
    void exec(const QString& sql, const QVariantList& values = {}) const;
    // The rows a query returns, each row's cells joined with "|" (NULL as "<null>").
    QStringList rows(const QString& sql, const QVariantList& values = {}) const;
    QString value(const QString& sql, const QVariantList& values = {}) const;

    // Adds a call with the given columns (name -> value), as another program would.
    void addCall(const QVariantMap& columns) const;
    // Adds calls that differ in specialization, address, name, sex and birth date.
    void addCalls(const QStringList& specializations) const;
    int callCount() const;

private:
    QTemporaryDir folder_;
    QString path_;
};

// The rows a query returns from any database file, each row's cells joined with "|".
QStringList queryRows(const QString& path, const QString& sql, const QVariantList& values = {});

// A second handle on the file, for locking it or changing it behind the program's back.
sqlite3* openOtherConnection(const QString& path);
