/*
 * Builds the SQL text and row values that one-row writes share, without running a statement or
 * keeping state. The key field passed in decides which table counts as the written one, by
 * comparing table names. Column lists follow the order of the fields, while finished rows are
 * filled by field index, so each index must be below the number of fields.
 */
#include "db/RowWriter.h"

#include "db/Error.h"

#include <QStringList>

QString RowWriter::quoted(const QString& name) {
    QString escaped = name;
    // Doubling inner quotes keeps the name one identifier: a"b becomes "a""b".
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

bool RowWriter::written(const Field& field, const Field& key, const RecordBuffer& record) {
    return field.table == key.table && !field.readOnly && record.changed(field.index);
}

QString RowWriter::readBackColumns(const std::vector<Field>& fields, const Field& key) {
    QStringList columns;
    for (const Field& field : fields)
        columns << (field.table == key.table ? quoted(field.column) : QStringLiteral("NULL"));
    return columns.join(u", ");
}

QString RowWriter::unchangedCondition(
    const std::vector<Field>& fields, const Field& key, const StoredRow& stored, int firstParameter,
    const std::function<QString(const QString& column, bool isKey, int parameter)>& spell,
    std::vector<StoredCell>& values) {
    QStringList conditions;
    int parameter = firstParameter;
    for (const Field& field : fields) {
        if (field.table != key.table)
            continue;
        // Pushed in step with the numbering: from firstParameter 3, two matching fields take
        // parameters 3 and 4 and append two values in that order.
        values.push_back(stored[std::size_t(field.index)]);
        conditions << spell(quoted(field.column), field.key, parameter++);
    }
    return conditions.join(QStringLiteral(" AND "));
}

RowWriter::WrittenRow RowWriter::rowAsNow(const std::vector<Field>& fields, const Field& key,
                                          const RecordBuffer& record, const StoredRow* stored,
                                          const std::function<WrittenValue(int column)>& readBack) {
    // Entries start without a value, and another table's unchanged field stays so when stored is
    // null.
    WrittenRow row(fields.size());
    for (const Field& field : fields) {
        const std::size_t column = std::size_t(field.index);
        if (field.table == key.table)
            row[column] = readBack(field.index);
        else if (record.changed(field.index))
            row[column] = {record.value(field.index), Storage::Text};
        else if (stored)
            row[column] = {toValue((*stored)[column].cell), (*stored)[column].storage};
    }
    return row;
}

Value RowWriter::toValue(const Cell& cell) {
    // No value stays distinct from an empty one, which becomes an empty byte array.
    if (!cell)
        return std::nullopt;
    return QByteArray(cell->data(), qsizetype(cell->size()));
}

const Field& RowWriter::keyField(const std::vector<Field>& fields) {
    // The first key field wins; the reference points into fields, which must outlive it.
    for (const Field& field : fields)
        if (field.key)
            return field;
    throw EngineError(QStringLiteral("Insufficient key column information for updating or refreshing"));
}
