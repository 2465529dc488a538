/*
 * Quotes a JSON object's keys one by one; an empty object gives an empty list.
 */
#include "db/JournalStore.h"

#include "db/RowWriter.h"

QStringList JournalStore::quotedColumns(const QJsonObject& values) {
    QStringList columns;
    for (auto column = values.begin(); column != values.end(); ++column)
        columns << RowWriter::quoted(column.key());
    return columns;
}
