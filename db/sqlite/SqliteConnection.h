#pragma once

#include "db/Engine.h"
#include "db/sqlite/SqliteStatementCache.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class DatabaseRules;

// Tells files apart: the same path may name another file after a move or a copy over it.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A database file, opened read-write and shared with any other connection or
// program; it is never created. A file the program may not write opens for
// reading only, and every write on it fails until it is opened again.
class SqliteConnection final : public EngineConnection {
public:
    // Its failures are worded, and its schema's changes seen to, by the rules.
    SqliteConnection(const QString& path, std::shared_ptr<DatabaseRules> rules);
    ~SqliteConnection() override;

    std::unique_ptr<ResultReader> prepare(const QString& sql) override;
    std::unique_ptr<RowWriter> rowWriter(const std::vector<Field>& fields) override;
    std::unique_ptr<JournalStore> journalStore() override;
    bool needsReopening() const override;
    QString readOnlyFile() const override;
    std::optional<qint64> commitsElsewhere() override;
    void keepOwnInserts(const QString& table) override;
    bool insertedHere(qint64 number) const override;
    QStringList fileFacts(const QString& sql) override;

    // The engine's own handle, for what only SQLite can tell of the file.
    sqlite3* handle() const { return handle_; }

private:
    // Before each write: whether another client changed the schema since
    // the last look, and if so what the rules see to then.
    void lookAtSchema();
    void foldLogIntoMovedFile();

    std::shared_ptr<DatabaseRules> rules_;
    sqlite3* handle_ = nullptr;
    SqliteStatementCache statements_; // the writers' statements, kept for the next write
    QString path_;
    FileIdentity opened_;                 // which file was at the path when it was opened
    std::optional<qint64> schemaVersion_; // the schema cookie at the last look; none before the first
    // The table whose inserted rows' numbers are kept, and those of the
    // transaction in progress, kept once it commits.
    QByteArray ownInsertsTable_;
    std::vector<qint64> insertsInProgress_;
};
