#pragma once

#include "db/RowWriter.h"

#include <functional>

class SqliteResultReader;
class SqliteStatementCache;
struct sqlite3;

// The SQLite row writer: each value of the stored row is compared in the
// storage class it was read with, and the write and its read-back share one
// transaction. Its statements are the connection's kept ones.
class SqliteRowWriter final : public RowWriter {
public:
    // beforeWrite runs before each write's transaction begins.
    SqliteRowWriter(SqliteStatementCache& statements, const std::vector<Field>& fields,
                    std::function<void()> beforeWrite);

    WrittenRow insert(const RecordBuffer& record) override;
    std::optional<WrittenRow> update(const StoredRow& stored, const RecordBuffer& record) override;
    bool remove(const StoredRow& stored) override;
    std::optional<WrittenRow> read(const StoredRow& stored) override;

private:
    QString unchanged(const StoredRow& stored, int firstParameter, std::vector<StoredCell>& values) const;
    std::optional<WrittenRow> reread(const StoredCell& key, const StoredRow* stored,
                                     const RecordBuffer& record);

    SqliteStatementCache& statements_;
    sqlite3* db_;
    const std::vector<Field>& fields_;
    const Field& key_;
    std::function<void()> beforeWrite_;
};
