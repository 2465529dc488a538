#pragma once

#include "db/Field.h"
#include "db/RecordBuffer.h"

#include <vector>

struct sqlite3;

// Writes one row of the table behind a query's result: insert, update and
// delete, each with one statement, and reads the written row back. An update
// or delete holds only while the stored row still has every value that was
// read (optimistic locking): a row another connection or program changed or
// deleted since is left as it is, and the write fails. The one place that
// speaks SQL for writing.
class RowWriter {
public:
    // The row as it was read, a cell per field of the result.
    using StoredRow = std::vector<Cell>;
    // The row as it is now, a value per field; the fields of other tables
    // keep what the record shows.
    using WrittenRow = std::vector<Value>;

    RowWriter(sqlite3* db, const std::vector<Field>& fields);

    WrittenRow insert(const RecordBuffer& record);
    WrittenRow update(const StoredRow& stored, const RecordBuffer& record);
    void remove(const StoredRow& stored);

private:
    const Field& keyField() const;
    bool written(const Field& field, const RecordBuffer& record) const;
    void changeStoredRow(const QString& change, const std::vector<const Field*>& assigned,
                         const RecordBuffer* record, const StoredRow& stored);
    WrittenRow reread(const Value& keyValue, const StoredRow* stored, const RecordBuffer& record);

    sqlite3* db_;
    const std::vector<Field>& fields_;
    const Field& key_;
};
