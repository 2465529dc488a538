#pragma once

#include "db/JournalStore.h"

class SqliteStatementCache;

// The journal in a SQLite file: a restore holds the file's write lock
// throughout, and each value goes back in the storage class it was journaled with.
class SqliteJournalStore final : public JournalStore {
public:
    explicit SqliteJournalStore(SqliteStatementCache& statements);

    QString engineName() const override;
    bool hasTable(const QString& table) override;
    void createTable(const QString& table, const QString& locked, const QByteArray& script) override;
    QStringList damagedParts(const QString& table, const QByteArray& script) override;
    void repair(const QString& table, const QByteArray& script) override;
    QString timeText(const QString& column) const override;
    QString moment(const QString& parameter) const override;
    void transaction(const std::function<void()>& work) override;
    bool rowExists(const QString& table, const QString& keyColumn, qint64 key) override;
    bool listHolds(const QString& table, const QString& column, const QString& value) override;
    void restoreDeleted(const QString& table, const QString& keyColumn, qint64 key, const QJsonObject& values,
                        qint64 deletion) override;
    QJsonObject current(const QString& table, const QString& keyColumn, qint64 key,
                        const QStringList& columns) override;
    bool update(const QString& table, const QString& keyColumn, qint64 key, const QJsonObject& values,
                const QJsonObject& expected) override;

private:
    SqliteStatementCache& statements_; // the connection's: its handle, and the restore's transaction
};
