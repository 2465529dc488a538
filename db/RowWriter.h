#pragma once

#include "db/Field.h"
#include "db/RecordBuffer.h"

#include <optional>
#include <vector>

struct sqlite3;

// Writes one row of the table behind a query's result: insert, update and
// delete, each with one statement, and reads the written row back in the same
// transaction, so that a write is either whole and reported so, or not made
// at all. An update or delete holds only while the stored row still has every
// value that was read, each compared in the storage class it was read with
// (optimistic locking): a row another connection or program changed or
// deleted since is left as it is. The one place that speaks SQL for writing.
class RowWriter {
public:
    // The row as it was read, a cell per field of the result.
    using StoredRow = std::vector<StoredCell>;
    struct WrittenValue {
        Value value;
        Storage storage = Storage::Text;
    };
    // The row as it is now, a value per field; the fields of other tables
    // keep what the record shows.
    using WrittenRow = std::vector<WrittenValue>;

    RowWriter(sqlite3* db, const std::vector<Field>& fields);

    WrittenRow insert(const RecordBuffer& record);
    // No row when the stored row no longer holds what was read; nothing is written then.
    std::optional<WrittenRow> update(const StoredRow& stored, const RecordBuffer& record);
    // False when the stored row no longer holds what was read; nothing is deleted then.
    bool remove(const StoredRow& stored);
    // The row with the stored row's key as it is now; none when it is gone.
    std::optional<WrittenRow> read(const StoredRow& stored);

private:
    const Field& keyField() const;
    bool written(const Field& field, const RecordBuffer& record) const;
    QString unchangedCondition() const;
    int bindUnchanged(class Statement& statement, int index, const StoredRow& stored) const;
    std::optional<WrittenRow> reread(const StoredCell& key, const StoredRow* stored,
                                     const RecordBuffer& record);

    sqlite3* db_;
    const std::vector<Field>& fields_;
    const Field& key_;
};
