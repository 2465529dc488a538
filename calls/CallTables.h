#pragma once

#include "db/Field.h"

#include <QString>
#include <vector>

// The call database's tables as calls/calls.json describes them, the one
// description that both engines' SQL is made from; read once, at first use.
struct CallColumn {
    // The reference list a column's values come from.
    struct List {
        QString table;
        QString column;
        QString named; // "Специализации", as a sentence about a value begins
    };
    QString name;
    FieldType type = FieldType::Text;
    int since = 1;          // the layout version that added the column
    double reportWidth = 0; // millimetres on the printed report
    Qt::Alignment reportAlignment = Qt::AlignLeft;
    QString tally; // the heading of the report's count by the column's value; empty for none
    List list;     // table empty for none
};

struct CallTable {
    QString name;
    QString key;
    double keyReportWidth = 0;
    Qt::Alignment keyReportAlignment = Qt::AlignLeft;
    std::vector<CallColumn> columns;
};

// "Vse", "Specializaciy" and "Deistviy", in that order.
const std::vector<CallTable>& callTables();
// The calls' table, "Vse".
const CallTable& callsTable();
// The described table of that name; none (null) for a table it does not describe.
const CallTable* callTable(const QString& name);

// The layout version this program makes, the count of its upgrade steps.
int callLayoutVersion();

// The text folded as both engines fold the calls' search key: each capital
// the description names becomes its small letter, nothing else changes.
QString searchFold(const QString& text);
