#include "db/ColumnDescription.h"
#include "db/sqlite/Statement.h"

#include <sqlite3.h>

namespace {

// What the file's schema says of the table column behind a result column;
// the description keeps no table when the schema does not know it.
void describeTableColumn(sqlite3* db, const QString& table, const QString& column,
                         ColumnDescription& description) {
    Statement info(db, QStringLiteral("SELECT type, \"notnull\", pk, hidden, "
                                      "(SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0) "
                                      "FROM pragma_table_xinfo(?1) WHERE name = ?2"));
    info.bind(1, table.toUtf8(), FieldType::Text);
    info.bind(2, column.toUtf8(), FieldType::Text);
    if (!info.step())
        return;
    description.table = table;
    description.column = column;
    const QString type = QString::fromUtf8(info.value(0).value_or(QByteArray()));
    const bool primary = sqlite3_column_int(info.get(), 2) > 0;
    const bool singleKey = sqlite3_column_int(info.get(), 4) == 1;
    description.key = primary && singleKey;
    description.notNull = sqlite3_column_int(info.get(), 1) != 0;
    // An INTEGER PRIMARY KEY is the row number, which SQLite gives out. A
    // generated column is computed, so no one types it, but it is not counted
    // as given out: its NOT NULL keeps the field required.
    description.givenOut = description.key && type.compare(u"INTEGER", Qt::CaseInsensitive) == 0;
    description.computed = sqlite3_column_int(info.get(), 3) != 0;
}

} // namespace

// The statement's result described with what the tables behind its columns
// say about them: type and size, key, required, filled by the database itself.
std::vector<Field> Statement::fields() {
    std::vector<Field> fields;
    const int columns = sqlite3_column_count(statement_);
    for (int i = 0; i < columns; ++i) {
        ColumnDescription description;
        description.index = i;
        description.name = QString::fromUtf8(sqlite3_column_name(statement_, i));
        const char* declared = sqlite3_column_decltype(statement_, i);
        description.type = fieldTypeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        description.size = fieldSizeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        const char* table = sqlite3_column_table_name(statement_, i);
        const char* column = sqlite3_column_origin_name(statement_, i);
        if (table && column)
            describeTableColumn(db_, QString::fromUtf8(table), QString::fromUtf8(column), description);
        fields.push_back(describeField(description));
    }
    // The first step takes the file's read lock, which then holds until the
    // last row: a file that another program keeps locked fails here, before
    // the rows a query shows are let go of for the new ones.
    firstStep_ = step();
    return fields;
}
