/*
 * Builds one parameterised SQL statement for each insert, update, delete or read of a row, and
 * takes the outcome from the rows that statement returns. Values are collected in a vector whose
 * positions are the $n numbers in the text, so the order of appending matters throughout. Updates
 * and deletes share a condition over the values read earlier, and a row changed meanwhile simply
 * does not match. Inserts, updates and reads all finish in writtenRow.
 */
#include "db/postgresql/PgRowWriter.h"

#include <libpq-fe.h>

namespace {

// The number of the parameter added last.
QString parameter(const std::vector<Value>& parameters) {
    // The value must be appended before this is called: with two values in the vector, the second
    // gets "$2".
    return u'$' + QString::number(parameters.size());
}

} // namespace

// The field list is kept by reference, so the caller's vector must outlive the writer.
PgRowWriter::PgRowWriter(PgConnection& connection, const std::vector<Field>& fields)
    : connection_(connection)
    , fields_(fields)
    , key_(keyField(fields)) {}

QString PgRowWriter::table() const {
    return quoted(key_.table);
}

// The values travel as text and the server reads each as its column's type.
// The key is never empty, and comparing it with "=" lets its index find the row.
QString PgRowWriter::unchanged(const StoredRow& stored, std::vector<Value>& parameters) const {
    std::vector<StoredCell> values;
    // Numbering continues after the values already bound: two assignments take $1 and $2, so the
    // condition starts at $3.
    const QString condition = unchangedCondition(
        fields_, key_, stored, int(parameters.size()) + 1,
        [](const QString& column, bool isKey, int number) {
            // With "=", a column stored as NULL would never match its own NULL, and the row would
            // look changed.
            return column + (isKey ? QStringLiteral(" = $") : QStringLiteral(" IS NOT DISTINCT FROM $")) +
                   QString::number(number);
        },
        values);
    for (const StoredCell& value : values)
        parameters.push_back(toValue(value.cell));
    return condition;
}

RowWriter::WrittenRow PgRowWriter::insert(const RecordBuffer& record) {
    QStringList columns;
    QStringList marks;
    std::vector<Value> parameters;
    for (const Field& field : fields_) {
        // Empty values are left out, so the server fills in the column's default instead of an
        // explicit NULL.
        if (written(field, key_, record) && record.value(field.index)) {
            parameters.push_back(record.value(field.index));
            columns << quoted(field.column);
            marks << parameter(parameters);
        }
    }
    // PostgreSQL accepts no empty column list, so a record with nothing filled in needs this form.
    const QString values =
        columns.isEmpty() ? QStringLiteral("DEFAULT VALUES")
                          : QStringLiteral("(%1) VALUES (%2)").arg(columns.join(u", "), marks.join(u", "));
    const PgResult result = connection_.exec(QStringLiteral("INSERT INTO %1 %2 RETURNING %3")
                                                 .arg(table(), values, readBackColumns(fields_, key_))
                                                 .toUtf8(),
                                             parameters);
    return *writtenRow(result, record, nullptr);
}

std::optional<RowWriter::WrittenRow> PgRowWriter::update(const StoredRow& stored,
                                                         const RecordBuffer& record) {
    QStringList assignments;
    std::vector<Value> parameters;
    for (const Field& field : fields_) {
        if (written(field, key_, record)) {
            // Unlike in an insert, an empty value is bound too, as NULL, which is how a column
            // gets cleared.
            parameters.push_back(record.value(field.index));
            assignments << quoted(field.column) + QStringLiteral(" = ") + parameter(parameters);
        }
    }
    // Built after the assignments, because its parameter numbers follow theirs.
    const QString condition = unchanged(stored, parameters);
    // An UPDATE needs at least one assignment; with none, a SELECT under the same condition still
    // detects a changed row and reads it back.
    const QString sql = assignments.isEmpty() ? QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                                    .arg(readBackColumns(fields_, key_), table(), condition)
                                              : QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                                                    .arg(table(), assignments.join(u", "), condition,
                                                         readBackColumns(fields_, key_));
    return writtenRow(connection_.exec(sql.toUtf8(), parameters), record, &stored);
}

bool PgRowWriter::remove(const StoredRow& stored) {
    std::vector<Value> parameters;
    const QString condition = unchanged(stored, parameters);
    // RETURNING 1 yields a row for a deletion and none when the condition matched nothing.
    const PgResult result = connection_.exec(
        QStringLiteral("DELETE FROM %1 WHERE %2 RETURNING 1").arg(table(), condition).toUtf8(), parameters);
    return PQntuples(result.get()) != 0;
}

std::optional<RowWriter::WrittenRow> PgRowWriter::read(const StoredRow& stored) {
    // Only the key is compared, so the row is found even if its other columns have changed.
    const std::vector<Value> parameters = {toValue(stored[std::size_t(key_.index)].cell)};
    const PgResult result =
        connection_.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1")
                             .arg(readBackColumns(fields_, key_), table(), quoted(key_.column))
                             .toUtf8(),
                         parameters);
    RecordBuffer unchanged;
    unchanged.clear(int(fields_.size()));
    return writtenRow(result, unchanged, &stored);
}

// The row as the statement returned it; no row back means the stored row was
// changed or deleted since it was read, and nothing was written.
std::optional<RowWriter::WrittenRow>
PgRowWriter::writtenRow(const PgResult& result, const RecordBuffer& record, const StoredRow* stored) const {
    if (PQntuples(result.get()) == 0)
        return std::nullopt;
    return rowAsNow(fields_, key_, record, stored,
                    [&](int column) { return WrittenValue{toValue(pgCell(result.get(), 0, column))}; });
}
