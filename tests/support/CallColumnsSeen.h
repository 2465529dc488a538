#pragma once

#include "db/Field.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// The calls' columns as the tests expect them, written out by hand here once.
// The tests that list a call whole build their expected rows from this list,
// never from the program's own description of the tables, so that a column
// the program lost, renamed, moved or typed otherwise fails them.
struct SeenColumn {
    QString name; // also its heading on the report and its label in the journal
    FieldType type = FieldType::Text;
    int length = 0; // the characters a text holds; 0 for the other types
};

// The columns between "Код" and the search key, in the table's order.
const std::vector<SeenColumn>& seenCallColumns();
QStringList seenCallColumnNames();

// A call's values in the order of its columns: the value given for a column,
// or `empty` for one that is not given.
QStringList seenCallValues(const QHash<QString, QString>& given, const QString& empty = {});

// A call as the journal describes it, every column in order: "Адрес: «ул.
// Ленина»" for a value given, "Адрес: пусто" for one that is not.
QString seenCallDescribed(const QHash<QString, QString>& given);
