#include "db/sqlite/Statement.h"

#include <sqlite3.h>

// The statement's result described with what the tables behind its columns
// say about them: type and size, key, required, filled by the database itself.
std::vector<Field> Statement::fields() {
    sqlite3* const db = db_;
    sqlite3_stmt* const statement = statement_;
    std::vector<Field> fields;
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i) {
        Field field;
        field.index = i;
        field.name = QString::fromUtf8(sqlite3_column_name(statement, i));
        const char* table = sqlite3_column_table_name(statement, i);
        const char* column = sqlite3_column_origin_name(statement, i);
        const char* declared = sqlite3_column_decltype(statement, i);
        field.type = fieldTypeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        field.size = fieldSizeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        field.readOnly = true;
        if (table && column) {
            field.table = QString::fromUtf8(table);
            field.column = QString::fromUtf8(column);
            Statement info(db, QStringLiteral("SELECT type, \"notnull\", pk, hidden, "
                                              "(SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0) "
                                              "FROM pragma_table_xinfo(?1) WHERE name = ?2"));
            info.bind(1, field.table.toUtf8(), FieldType::Text);
            info.bind(2, field.column.toUtf8(), FieldType::Text);
            if (info.step()) {
                const QString type = QString::fromUtf8(info.value(0).value_or(QByteArray()));
                const bool primary = sqlite3_column_int(info.get(), 2) > 0;
                const bool generated = sqlite3_column_int(info.get(), 3) != 0;
                const bool singleKey = sqlite3_column_int(info.get(), 4) == 1;
                field.key = primary && singleKey;
                // An INTEGER PRIMARY KEY is the row number, which the database gives out.
                const bool rowNumber = field.key && type.compare(u"INTEGER", Qt::CaseInsensitive) == 0;
                field.readOnly = generated || rowNumber;
                field.required = sqlite3_column_int(info.get(), 1) != 0 && !rowNumber;
            }
        }
        fields.push_back(field);
    }
    // The first step takes the file's read lock, which then holds until the
    // last row: a file that another program keeps locked fails here, before
    // the rows a query shows are let go of for the new ones.
    firstStep_ = step();
    return fields;
}
