#pragma once

#include "db/Field.h"
#include "db/RecordBuffer.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Writes one row of the table behind a query's result: insert, update and
// delete, each with one statement, and reads the written row back in the same
// atomic step, so that a write is either whole and reported so, or not made
// at all. An update or delete holds only while the stored row still has every
// value that was read (optimistic locking): a row another connection or
// program changed or deleted since is left as it is. Each engine has its own;
// they are the one place that speaks SQL for writing.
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

    virtual ~RowWriter() = default;
    virtual WrittenRow insert(const RecordBuffer& record) = 0;
    // No row when the stored row no longer holds what was read; nothing is written then.
    virtual std::optional<WrittenRow> update(const StoredRow& stored, const RecordBuffer& record) = 0;
    // False when the stored row no longer holds what was read; nothing is deleted then.
    virtual bool remove(const StoredRow& stored) = 0;
    // The row with the stored row's key as it is now; none when it is gone.
    virtual std::optional<WrittenRow> read(const StoredRow& stored) = 0;

    // The field that tells the rows of the written table apart; throws when there is none.
    static const Field& keyField(const std::vector<Field>& fields);

    // A name in double quotes, as SQL writes a name of any spelling.
    static QString quoted(const QString& name);

protected:
    static Value toValue(const Cell& cell);
    // Only the key's own table is written, and only what the user changed.
    static bool written(const Field& field, const Field& key, const RecordBuffer& record);
    // What a read-back selects: the written table's columns, NULL for the others.
    static QString readBackColumns(const std::vector<Field>& fields, const Field& key);
    // The condition that the stored row still holds every value that was read,
    // by one rule on every engine: each column of the written table that the
    // result reads is compared with the value read, and a NULL matches only a
    // NULL. The engine spells one comparison (spell gets the quoted column,
    // whether it is the key, which is never NULL, and its parameter's number,
    // counting on from firstParameter); the values to bind to those parameters,
    // in their order, are added to values.
    static QString
    unchangedCondition(const std::vector<Field>& fields, const Field& key, const StoredRow& stored,
                       int firstParameter,
                       const std::function<QString(const QString& column, bool isKey, int parameter)>& spell,
                       std::vector<StoredCell>& values);
    // The row as it is now, by one rule on every engine: the written table's
    // columns as the engine read them back (readBack gives a column's value),
    // another table's as the record shows them, typed or as they were read.
    static WrittenRow rowAsNow(const std::vector<Field>& fields, const Field& key, const RecordBuffer& record,
                               const StoredRow* stored,
                               const std::function<WrittenValue(int column)>& readBack);
};
