#pragma once

#include "db/Field.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class Query;

// Room for a cell's printed text where it differs from the stored bytes (a date).
using CellText = std::array<char, 24>;

// The calls a report covers: the rows a query holds, in the order it shows
// them, read from the query on demand. Nothing is copied and nothing is asked
// of the database again, so the query must stay as it is while the report
// lives. A record being edited is reported as the grid shows it, and it stays
// pending: reading a row changes nothing.
class CallReport {
public:
    struct Column {
        QString heading;
        int field;
        FieldType type;
        double width; // millimetres on the page
        Qt::Alignment alignment;
        QString tally; // the heading of the count of calls by its value; empty for none
    };
    // How many of the calls hold each value of one column, most frequent first.
    struct Tally {
        QString heading;
        QString valueHeading;
        std::vector<std::pair<QString, int>> counts;
        int total = 0;
    };

    static const QString title;
    static const QString noValue;

    // searchText is the text of the search that produced the rows, or a null
    // string for the start-up result. The report covers the given rows of the
    // query, in their order, or all of them; narrowedBy says what chose them.
    CallReport(const Query& query, const QString& searchText, const QDateTime& madeAt,
               std::optional<std::vector<int>> rows = std::nullopt, const QString& narrowedBy = {});

    const QDateTime& madeAt() const { return madeAt_; }
    // What chose the calls, as the report's heading says it.
    QString selection() const;
    int callCount() const;
    // Why the calls are only part of what the search found, when its reading
    // ended early; empty when they are all of them.
    QString partialNote() const;
    const std::vector<Column>& columns() const { return columns_; }

    // A cell as printed: dates as dd.mm.yyyy and dd.mm.yyyy hh:mm.
    std::string_view printed(int row, int column, CellText& room) const;
    // A cell as stored: dates in ISO form.
    std::string_view stored(int row, int column) const;
    // The same number for the calls whose cell holds one value that the
    // register keeps once for them all; none where it keeps the cell in the call.
    std::optional<std::uint32_t> valueNumber(int row, int column) const;

    // The calls per value of each counted column (the brigade specialization,
    // the action), in one pass over the rows.
    std::vector<Tally> tallies() const;

private:
    int queryRow(int row) const { return rows_ ? (*rows_)[std::size_t(row)] : row; }

    const Query& query_;
    QString searchText_;
    std::optional<std::vector<int>> rows_;
    QString narrowedBy_;
    QDateTime madeAt_;
    std::vector<Column> columns_;
};
