#include "db/RowWriter.h"

#include "db/Error.h"
#include "db/Statement.h"

#include <QStringList>
#include <sqlite3.h>

const QString RowWriter::rowNotFound = QStringLiteral(
    "Row cannot be located for updating. Some values may have been changed since it was last read");

QString RowWriter::quoted(const QString& name) {
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

Value RowWriter::toValue(const Cell& cell) {
    if (!cell)
        return std::nullopt;
    return QByteArray(cell->data(), qsizetype(cell->size()));
}

const Field& RowWriter::keyField(const std::vector<Field>& fields) {
    for (const Field& field : fields)
        if (field.key)
            return field;
    throw EngineError(QStringLiteral("Insufficient key column information for updating or refreshing"));
}

SqliteRowWriter::SqliteRowWriter(sqlite3* db, const std::vector<Field>& fields)
    : db_(db)
    , fields_(fields)
    , key_(keyField(fields)) {}

// Only the key's own table is written, and only what the user changed.
bool SqliteRowWriter::written(const Field& field, const RecordBuffer& record) const {
    return field.table == key_.table && !field.readOnly && record.changed(field.index);
}

RowWriter::WrittenRow SqliteRowWriter::insert(const RecordBuffer& record) {
    QStringList columns;
    std::vector<const Field*> assigned;
    for (const Field& field : fields_) {
        if (written(field, record) && record.value(field.index)) {
            columns << quoted(field.column);
            assigned.push_back(&field);
        }
    }
    QString sql = QStringLiteral("INSERT INTO %1 ").arg(quoted(key_.table));
    if (columns.isEmpty())
        sql += QStringLiteral("DEFAULT VALUES");
    else
        sql += QStringLiteral("(%1) VALUES (%2)")
                   .arg(columns.join(u", "), QStringList(columns.size(), QStringLiteral("?")).join(u", "));
    Statement statement(db_, sql);
    for (std::size_t i = 0; i < assigned.size(); ++i)
        statement.bind(int(i + 1), record.value(assigned[i]->index), assigned[i]->type);
    statement.step();
    Value keyValue;
    if (key_.readOnly)
        keyValue = QByteArray::number(sqlite3_last_insert_rowid(db_));
    else if (record.changed(key_.index))
        keyValue = record.value(key_.index);
    return reread(keyValue.value_or(QByteArray()), nullptr, record);
}

RowWriter::WrittenRow SqliteRowWriter::update(const StoredRow& stored, const RecordBuffer& record) {
    QStringList assignments;
    std::vector<const Field*> assigned;
    for (const Field& field : fields_) {
        if (written(field, record)) {
            assignments << quoted(field.column) + QStringLiteral(" = ?");
            assigned.push_back(&field);
        }
    }
    if (!assignments.isEmpty())
        changeStoredRow(QStringLiteral("UPDATE %1 SET %2").arg(quoted(key_.table), assignments.join(u", ")),
                        assigned, &record, stored);
    return reread(toValue(stored[std::size_t(key_.index)]).value_or(QByteArray()), &stored, record);
}

void SqliteRowWriter::remove(const StoredRow& stored) {
    changeStoredRow(QStringLiteral("DELETE FROM %1").arg(quoted(key_.table)), {}, nullptr, stored);
}

// Runs the change with the condition that the row still holds every value
// that was read. The assigned fields' new values bind first.
void SqliteRowWriter::changeStoredRow(const QString& change, const std::vector<const Field*>& assigned,
                                      const RecordBuffer* record, const StoredRow& stored) {
    QStringList unchanged;
    std::vector<const Field*> compared;
    for (const Field& field : fields_) {
        if (field.table == key_.table) {
            unchanged << quoted(field.column) + QStringLiteral(" IS ?");
            compared.push_back(&field);
        }
    }
    Statement statement(db_, change + QStringLiteral(" WHERE ") + unchanged.join(u" AND "));
    int index = 1;
    for (const Field* field : assigned)
        statement.bind(index++, record->value(field->index), field->type);
    for (const Field* field : compared)
        statement.bind(index++, toValue(stored[std::size_t(field->index)]), field->type);
    statement.step();
    if (sqlite3_changes(db_) == 0)
        throw EngineError(rowNotFound);
}

// Reads the row back after writing it, so that what the database filled in
// itself (the row number, derived columns) shows as it is stored.
RowWriter::WrittenRow SqliteRowWriter::reread(const Value& keyValue, const StoredRow* stored,
                                              const RecordBuffer& record) {
    QStringList columns;
    for (const Field& field : fields_)
        columns << (field.table == key_.table ? quoted(field.column) : QStringLiteral("NULL"));
    Statement statement(db_, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                 .arg(columns.join(u", "), quoted(key_.table), quoted(key_.column)));
    statement.bind(1, keyValue, key_.type);
    const bool found = statement.step();
    WrittenRow row(fields_.size());
    for (const Field& field : fields_) {
        const std::size_t column = std::size_t(field.index);
        if (found && field.table == key_.table)
            row[column] = statement.value(field.index);
        else if (record.changed(field.index))
            row[column] = record.value(field.index);
        else if (stored)
            row[column] = toValue((*stored)[column]);
    }
    return row;
}
