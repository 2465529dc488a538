#include "db/RowWriter.h"

#include "db/Error.h"

QString RowWriter::quoted(const QString& name) {
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

bool RowWriter::written(const Field& field, const Field& key, const RecordBuffer& record) {
    return field.table == key.table && !field.readOnly && record.changed(field.index);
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
