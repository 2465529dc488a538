#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

class Query;

// What a row must hold to be shown: a text in any column or in one, a whole
// value of one column, and a range of one column's stored values. Text is
// compared folded as the sorts fold it (case and yo aside) with the value as
// the user sees it, dates as dd.mm.yyyy.
struct RowCondition {
    QString text;
    int column = -1;    // the only column the text is looked for in; -1 for every column
    bool whole = false; // the text is the column's whole value, not a part of it
    int rangeColumn = -1;
    // Bounds on the stored value, ISO for a date, each compared over its own
    // length: "2027-01-04" takes in the whole day at either end. Empty for none.
    QByteArray from;
    QByteArray to;

    bool narrows() const {
        return !text.isEmpty() || (rangeColumn >= 0 && (!from.isEmpty() || !to.isEmpty()));
    }
    // Every row that meets this condition meets the other one too, so that
    // typing on in the find line looks only among the rows already shown.
    bool within(const RowCondition& other) const;
    friend bool operator==(const RowCondition&, const RowCondition&) = default;
};

// Whether the windows answer while the rows are looked at.
enum class WhileLooking { Block, Answer };

// The rows of the query that meet the condition, in the query's order: among
// the given rows (ascending), or among all of them. The rows are looked at on
// several threads while the caller waits, so the query changes under none.
// Answering, the caller's thread waits for the others as a statement is waited
// for: the windows paint and answer a screen reader, input and timers wait.
std::vector<int> matchingRows(const Query& query, const RowCondition& condition,
                              const std::vector<int>* among = nullptr,
                              WhileLooking meanwhile = WhileLooking::Block);
