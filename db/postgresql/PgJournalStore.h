#pragma once

#include "db/JournalStore.h"
#include "db/postgresql/PgConnection.h"

// The journal on a PostgreSQL server, which keeps its time as a moment. A
// restore locks what it checked: the row it changes, the reference values it
// names; a deleted call comes back with its own key, which the server's
// identity column gave out once and never gives out again.
class PgJournalStore final : public JournalStore {
public:
    explicit PgJournalStore(PgConnection& connection);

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
    PgConnection& connection_;
};
