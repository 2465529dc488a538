#pragma once

#include "db/Engine.h"
#include "db/sqlite/SqliteStatementCache.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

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
    explicit SqliteConnection(const QString& path);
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

    // For tests only.
    sqlite3* sqliteHandleForTests() const override { return handle_; }

private:
    // Before each write: whether another client changed the schema since
    // the last look, and if so the schema hook.
    void lookAtSchema();
    void foldLogIntoMovedFile();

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
