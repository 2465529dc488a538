/*
 * Turns an edited record into an INSERT, UPDATE or DELETE on the key's table and hands back the
 * row as the database then holds it. Each write builds its SQL, runs beforeWrite_, opens a
 * SqliteTransaction and executes a statement from the connection's cache; insert and update call
 * reread before they commit. Update and remove carry the values of the row as it was read in their
 * WHERE, so a row that has since changed or gone matches nothing and the caller gets nullopt or
 * false.
 */
#include "db/sqlite/SqliteRowWriter.h"

#include "db/sqlite/SqliteResultReader.h"
#include "db/sqlite/SqliteStatementCache.h"
#include "db/sqlite/SqliteTransaction.h"

#include <QStringList>
#include <sqlite3.h>

namespace {

// The cell only views the value's bytes, so the value must outlive it. No value gives an empty
// cell, which binds as NULL.
StoredCell typed(const Value& value, FieldType type) {
    if (!value)
        return {};
    return {std::string_view(value->constData(), std::size_t(value->size())),
            type == FieldType::Integer ? Storage::Integer : Storage::Text};
}

} // namespace

SqliteRowWriter::SqliteRowWriter(SqliteStatementCache& statements, const std::vector<Field>& fields,
                                 std::function<void()> beforeWrite)
    : statements_(statements)
    , db_(statements.database())
    , fields_(fields)
    , key_(keyField(fields))
    , beforeWrite_(std::move(beforeWrite)) {}

RowWriter::WrittenRow SqliteRowWriter::insert(const RecordBuffer& record) {
    QStringList columns;
    std::vector<const Field*> assigned;
    for (const Field& field : fields_) {
        // A field without a value is left out of the statement, so that SQLite applies the
        // column's default; naming it with NULL would override that default.
        if (written(field, key_, record) && record.value(field.index)) {
            columns << quoted(field.column);
            assigned.push_back(&field);
        }
    }
    QString sql = QStringLiteral("INSERT INTO %1 ").arg(quoted(key_.table));
    // SQLite accepts no empty column list, hence the separate form. Otherwise there is one
    // placeholder for each column: three columns give VALUES (?, ?, ?).
    if (columns.isEmpty())
        sql += QStringLiteral("DEFAULT VALUES");
    else
        sql += QStringLiteral("(%1) VALUES (%2)")
                   .arg(columns.join(u", "), QStringList(columns.size(), QStringLiteral("?")).join(u", "));
    // The write and its read-back share one transaction.
    beforeWrite_();
    SqliteTransaction transaction(statements_);
    {
        // The block gives the statement back to the cache, reset, before the read-back and the
        // commit run.
        SqliteResultReader statement(statements_, sql);
        for (std::size_t i = 0; i < assigned.size(); ++i)
            statement.bind(int(i + 1), record.value(assigned[i]->index), assigned[i]->type);
        statement.step();
    }
    Value keyValue;
    // The row number is the connection's latest, so it has to be fetched before anything else
    // inserts. A key that is neither read-only nor changed stays without a value; the read-back
    // then compares with NULL, finds no row, and the typed values are returned instead.
    if (key_.readOnly)
        keyValue = QByteArray::number(sqlite3_last_insert_rowid(db_));
    else if (record.changed(key_.index))
        keyValue = record.value(key_.index);
    std::optional<WrittenRow> row = reread(typed(keyValue, key_.type), nullptr, record);
    transaction.commit();
    if (row)
        return std::move(*row);
    // A row that cannot be found by its key again shows what was written.
    WrittenRow typedRow(fields_.size());
    for (const Field& field : fields_)
        if (record.changed(field.index))
            typedRow[std::size_t(field.index)] = {record.value(field.index),
                                                  typed(record.value(field.index), field.type).storage};
    return typedRow;
}

std::optional<RowWriter::WrittenRow> SqliteRowWriter::update(const StoredRow& stored,
                                                             const RecordBuffer& record) {
    QStringList assignments;
    std::vector<const Field*> assigned;
    for (const Field& field : fields_) {
        if (written(field, key_, record)) {
            assignments << quoted(field.column) + QStringLiteral(" = ?");
            assigned.push_back(&field);
        }
    }
    // With nothing of the key's table changed, reading the row under the same
    // condition tells whether it is still the row that was read.
    const QString sql =
        assignments.isEmpty()
            ? QStringLiteral("SELECT 1 FROM %1").arg(quoted(key_.table))
            : QStringLiteral("UPDATE %1 SET %2").arg(quoted(key_.table), assignments.join(u", "));
    std::vector<StoredCell> values;
    // The condition's parameters follow those of the SET list: with two columns assigned they
    // start at 3. The binding below keeps that order with one running index.
    const QString condition = unchanged(stored, int(assigned.size()) + 1, values);
    beforeWrite_();
    SqliteTransaction transaction(statements_);
    {
        SqliteResultReader statement(statements_, sql + QStringLiteral(" WHERE ") + condition);
        int index = 1;
        for (const Field* field : assigned)
            statement.bind(index++, record.value(field->index), field->type);
        for (const StoredCell& value : values)
            statement.bind(index++, value);
        const bool found = statement.step();
        // A SELECT leaves sqlite3_changes at the count of an earlier write, so the check without
        // assignments relies on the returned row. An UPDATE counts each row it matched, even where
        // the new value equals the old. Returning here skips the commit, and the transaction's
        // destructor rolls back if it is the outermost.
        if (assignments.isEmpty() ? !found : sqlite3_changes(db_) == 0)
            return std::nullopt;
    }
    std::optional<WrittenRow> row = reread(stored[std::size_t(key_.index)], &stored, record);
    transaction.commit();
    return row;
}

bool SqliteRowWriter::remove(const StoredRow& stored) {
    std::vector<StoredCell> values;
    // Nothing is assigned in a DELETE, so the condition's parameters start at 1.
    const QString condition = unchanged(stored, 1, values);
    beforeWrite_();
    SqliteTransaction transaction(statements_);
    {
        SqliteResultReader statement(
            statements_, QStringLiteral("DELETE FROM %1 WHERE ").arg(quoted(key_.table)) + condition);
        int index = 1;
        for (const StoredCell& value : values)
            statement.bind(index++, value);
        statement.step();
        if (sqlite3_changes(db_) == 0)
            return false;
    }
    transaction.commit();
    return true;
}

// Shares the read-back of the writes, with a cleared record in place of an edited one. It neither
// runs beforeWrite_ nor opens a transaction, and gives nullopt when no row has the stored key any
// more.
std::optional<RowWriter::WrittenRow> SqliteRowWriter::read(const StoredRow& stored) {
    RecordBuffer unchanged;
    unchanged.clear(int(fields_.size()));
    return reread(stored[std::size_t(key_.index)], &stored, unchanged);
}

// SQLite's "IS" matches NULL with NULL and still lets the key's index find the row.
QString SqliteRowWriter::unchanged(const StoredRow& stored, int firstParameter,
                                   std::vector<StoredCell>& values) const {
    // The lambda ignores its last two arguments: a bare ? is numbered by its place in the text, so
    // the cells in values must be bound in the order they were collected.
    return unchangedCondition(
        fields_, key_, stored, firstParameter,
        [](const QString& column, bool, int) { return column + QStringLiteral(" IS ?"); }, values);
}

// Reads the row back after writing it, so that what the database filled in
// itself (the row number, derived columns) shows as it is stored.
std::optional<RowWriter::WrittenRow> SqliteRowWriter::reread(const StoredCell& key, const StoredRow* stored,
                                                             const RecordBuffer& record) {
    SqliteResultReader statement(
        statements_, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                         .arg(readBackColumns(fields_, key_), quoted(key_.table), quoted(key_.column)));
    statement.bind(1, key);
    if (!statement.step())
        return std::nullopt;
    std::vector<QByteArray> reals;
    reals.reserve(fields_.size());
    return rowAsNow(fields_, key_, record, stored, [&](int column) {
        const StoredCell read = statement.storedCell(column, reals);
        return WrittenValue{toValue(read.cell), read.storage};
    });
}
