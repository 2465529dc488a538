#pragma once

#include "db/RowFilter.h"

#include <QString>
#include <optional>

class Query;

// What the find line's boxes ask for, as the user typed it.
struct FindRequest {
    QString text;
    QString column; // the column's name; empty for every column
    QString from;   // the call's date bounds, dd.mm.yyyy [hh:mm]; empty for none
    QString to;
};

// The condition the register's rows are narrowed by: the text in any column or
// in the chosen one, «№ 2153» the call of that number, and the dates of the
// call within the bounds. A bound that is no date is named in the error, and
// the condition then holds without it.
struct FindCondition {
    RowCondition rows;
    QString error;
    // How the calls were chosen, as the report's heading says it; empty when nothing narrows.
    QString description;
};

FindCondition findCondition(const Query& query, const FindRequest& request);

// The number of «№ 2153», «№2153» or «N 2153»: a call sought by its number.
std::optional<QString> soughtNumber(const QString& text);

// A date as typed, dd.mm.yyyy or dd.mm.yyyy hh:mm, as the stored form it is compared with.
std::optional<QByteArray> storedDateBound(const QString& typed);
