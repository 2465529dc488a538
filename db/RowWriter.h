#pragma once

#include "db/Field.h"
#include "db/RecordBuffer.h"

#include <QString>
#include <vector>

struct sqlite3;

// Writes one row of the table behind a query's result: insert, update and
// delete, each with one statement, and reads the written row back. An update
// or delete holds only while the stored row still has every value that was
// read (optimistic locking): a row another connection or program changed or
// deleted since is left as it is, and the write fails. Each engine has its
// own; they are the one place that speaks SQL for writing.
class RowWriter {
public:
    // The row as it was read, a cell per field of the result.
    using StoredRow = std::vector<Cell>;
    // The row as it is now, a value per field; the fields of other tables
    // keep what the record shows.
    using WrittenRow = std::vector<Value>;

    virtual ~RowWriter() = default;
    virtual WrittenRow insert(const RecordBuffer& record) = 0;
    virtual WrittenRow update(const StoredRow& stored, const RecordBuffer& record) = 0;
    virtual void remove(const StoredRow& stored) = 0;

    // What a write reports when the row no longer holds the values that were read.
    static const QString rowNotFound;
    // The field that tells the rows of the written table apart; throws when there is none.
    static const Field& keyField(const std::vector<Field>& fields);

protected:
    // A name in double quotes, as SQL writes a name of any spelling.
    static QString quoted(const QString& name);
    static Value toValue(const Cell& cell);
};

// The SQLite row writer.
class SqliteRowWriter final : public RowWriter {
public:
    SqliteRowWriter(sqlite3* db, const std::vector<Field>& fields);

    WrittenRow insert(const RecordBuffer& record) override;
    WrittenRow update(const StoredRow& stored, const RecordBuffer& record) override;
    void remove(const StoredRow& stored) override;

private:
    bool written(const Field& field, const RecordBuffer& record) const;
    void changeStoredRow(const QString& change, const std::vector<const Field*>& assigned,
                         const RecordBuffer* record, const StoredRow& stored);
    WrittenRow reread(const Value& keyValue, const StoredRow* stored, const RecordBuffer& record);

    sqlite3* db_;
    const std::vector<Field>& fields_;
    const Field& key_;
};
