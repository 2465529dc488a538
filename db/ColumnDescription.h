#pragma once

#include "db/Field.h"

#include <QString>

// What an engine reads about one column of a result from its catalog, in
// words every engine shares. Each engine fills it from its own catalog; how
// that becomes a field is decided once, by describeField.
struct ColumnDescription {
    int index = 0;
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;         // characters a text column holds; 0 where unlimited
    QString table;        // the table the column comes from; empty for an expression or one the catalog lacks
    QString column;       // its name in that table
    bool notNull = false; // the table refuses a row without a value in it
    bool key = false;     // the table's primary key on its own
    bool givenOut = false; // the database gives each new row its value itself, so no one is asked for it
    bool computed = false; // computed from the row's other columns, so no one types it
};

// The field of a result column: only what a user may type is writable, and a
// value the database gives out is never asked for.
Field describeField(const ColumnDescription& column);
