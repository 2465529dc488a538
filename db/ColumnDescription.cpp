/*
 * Copies a column's catalog facts into a field and derives whether it is writable and required.
 */
#include "db/ColumnDescription.h"

Field describeField(const ColumnDescription& column) {
    Field field;
    field.index = column.index;
    field.name = column.name;
    field.type = column.type;
    field.size = column.size;
    field.table = column.table;
    field.column = column.column;
    field.key = column.key;
    // Without a table there is no column to write the value to.
    field.readOnly = column.table.isEmpty() || column.givenOut || column.computed;
    field.required = column.notNull && !column.givenOut;
    return field;
}
