#pragma once

#include "db/Error.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

// A repair that only the owner of what it would put back may make, and the
// program's login is not the owner. The layer that knows the journal words
// whom to ask.
class RepairReservedToOwner : public Error {
public:
    RepairReservedToOwner();
    const char* className() const override { return "RepairReservedToOwner"; }
};

// What the change journal needs of an engine beyond a statement's result:
// how the journal's time reads and compares, and the steps of a restore.
// Journal decides what may be restored and says why not; each engine has its
// own store, as it has its own row writer. The caller names every table and
// column (tables as the journal names them), so the store knows none itself.
class JournalStore {
public:
    virtual ~JournalStore() = default;

    // The journal's time column as UTC text, "YYYY-MM-DD HH:MM:SS.SSS", in a SELECT of the journal.
    virtual QString timeText(const QString& column) const = 0;
    // A moment given as that UTC text by the named parameter, as the journal's time compares.
    virtual QString moment(const QString& parameter) const = 0;

    // The engine's name as its scripts' folders are named: "sqlite" or "postgresql".
    virtual QString engineName() const = 0;
    // Whether the database has the table.
    virtual bool hasTable(const QString& table) = 0;
    // Makes a table by running a script of statements, unless another client
    // made it meanwhile, in one transaction that first locks the given table
    // against writes; a throw leaves the database as it was.
    virtual void createTable(const QString& table, const QString& locked, const QByteArray& script) = 0;
    // The names of what the script makes beside the table that the database
    // lacks or holds with another definition.
    virtual QStringList damagedParts(const QString& table, const QByteArray& script) = 0;
    // Puts back what damagedParts names, in one transaction, unless another
    // client did meanwhile; a throw leaves the database as it was.
    virtual void repair(const QString& table, const QByteArray& script) = 0;

    // Runs a restore's checks and write as one transaction that no other
    // writer can split; a throw leaves the database as it was.
    virtual void transaction(const std::function<void()>& work) = 0;
    // Whether the table has the row whose key column holds the key; the row
    // stays as it is until the restore ends.
    virtual bool rowExists(const QString& table, const QString& keyColumn, qint64 key) = 0;
    // Whether a reference list holds the value.
    virtual bool listHolds(const QString& table, const QString& column, const QString& value) = 0;
    // Adds a deleted row back with its own key and the values its deletion
    // journaled, by the number of the journal's entry of that deletion. Where a
    // login may not choose a key, the database checks the entry and the key.
    virtual void restoreDeleted(const QString& table, const QString& keyColumn, qint64 key,
                                const QJsonObject& values, qint64 deletion) = 0;
    // The row's values of the columns as JSON, each as the journal would
    // write it, or as text that the engine reads back as the column's type.
    virtual QJsonObject current(const QString& table, const QString& keyColumn, qint64 key,
                                const QStringList& columns) = 0;
    // Gives the row the journaled values in one statement that writes only
    // while the row still holds the expected ones; false when it held others
    // and nothing was written.
    virtual bool update(const QString& table, const QString& keyColumn, qint64 key, const QJsonObject& values,
                        const QJsonObject& expected) = 0;

protected:
    // The values' column names as SQL writes them, in the order the values iterate.
    static QStringList quotedColumns(const QJsonObject& values);
};
