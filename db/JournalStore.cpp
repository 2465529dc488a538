/*
 * Quotes a JSON object's keys through RowWriter in iteration order, so values listed by the same
 * iteration match their columns.
 */
#include "db/JournalStore.h"

#include "db/RowWriter.h"

RepairReservedToOwner::RepairReservedToOwner()
    : Error(QStringLiteral("only the owner may repair it")) {}

QStringList JournalStore::quotedColumns(const QJsonObject& values) {
    QStringList columns;
    for (auto column = values.begin(); column != values.end(); ++column)
        columns << RowWriter::quoted(column.key());
    return columns;
}
