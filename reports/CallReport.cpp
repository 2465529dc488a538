/*
 * Presents a query's rows as a report without copying their cells. The constructor fixes the
 * columns, and each later read maps the report's row to the query's row and the report's column to
 * its field. stored is the base of both printed and tallies, so a printed cell and its count come
 * from the same bytes. The query is held by reference and must outlive the report.
 */
#include "reports/CallReport.h"

#include "calls/CallTables.h"
#include "db/Error.h"
#include "db/Query.h"
#include "db/WhileAnswering.h"
#include "reports/PartialRegister.h"

#include <algorithm>
#include <string>
#include <unordered_map>

const QString CallReport::title = QStringLiteral("Список вызовов");
const QString CallReport::noValue = QStringLiteral("(не указано)");

CallReport::CallReport(const Query& query, const QString& searchText, const QDateTime& madeAt,
                       std::optional<std::vector<int>> rows, const QString& narrowedBy)
    : query_(query)
    , searchText_(searchText)
    , rows_(std::move(rows))
    , narrowedBy_(narrowedBy)
    , madeAt_(madeAt) {
    // Checked before any column is looked up, so a closed query is reported as such and under its
    // own name.
    if (!query.active())
        throw DatabaseError::of(query.objectName(),
                                QStringLiteral("Cannot perform this operation on a closed dataset"));
    // The call's "Код" first, so that a call on paper is found in the change
    // journal; the search key means nothing on paper.
    const CallTable& calls = callsTable();
    const Field& key = query.fieldByName(calls.key);
    // The empty tally at the end keeps the key out of the counts, where each call would be a value
    // of its own.
    columns_.push_back({key.name, key.index, key.type, calls.keyReportWidth, calls.keyReportAlignment, {}});
    for (const CallColumn& column : calls.columns) {
        // Found by name, so the report keeps its own column order whatever order the query's
        // fields have.
        const Field& field = query.fieldByName(column.name);
        columns_.push_back(
            {field.name, field.index, field.type, column.reportWidth, column.reportAlignment, column.tally});
    }
}

QString CallReport::selection() const {
    QString searched;
    // Null and empty differ: null is the start-up result with every call, empty a search made with
    // no text. isNull must be asked first, because a null string is also empty.
    if (searchText_.isNull())
        searched = QStringLiteral("все вызовы");
    else if (searchText_.isEmpty())
        searched = QStringLiteral("«» (вызовы с указанной специализацией бригады)");
    else
        searched = u'«' + searchText_ + u'»';
    return narrowedBy_.isEmpty() ? searched : searched + QStringLiteral("; из них ") + narrowedBy_;
}

QString CallReport::partialNote() const {
    if (!query_.partial())
        return {};
    return QStringLiteral("Реестр прочитан не полностью: чтение прервано (%1). В отчёте только "
                          "прочитанные вызовы; в главной форме %2.")
        .arg(readingBreakReason(query_), readEverythingAdvice);
}

int CallReport::callCount() const {
    // An empty list of rows counts as 0 calls; only a missing list means the whole query.
    return rows_ ? int(rows_->size()) : query_.recordCount();
}

std::string_view CallReport::stored(int row, int column) const {
    // With the rows {4, 7}, row 1 of the report reads row 7 of the query. A null cell comes back
    // as an empty view, so callers cannot tell it from an empty text.
    return query_.cell(queryRow(row), columns_[std::size_t(column)].field).value_or(std::string_view());
}

std::optional<std::uint32_t> CallReport::valueNumber(int row, int column) const {
    return query_.valueNumber(queryRow(row), columns_[std::size_t(column)].field);
}

// The view may point into room or at the query's own bytes, so it must be used before room is
// reused or the query changes.
std::string_view CallReport::printed(int row, int column, CellText& room) const {
    const std::string_view text = stored(row, column);
    switch (columns_[std::size_t(column)].type) {
    case FieldType::Date:
        return shownDateText(text, false, 0, room.data());
    case FieldType::DateTime:
        return shownDateText(text, true, 5, room.data());
    default:
        return text;
    }
}

std::vector<CallReport::Tally> CallReport::tallies() const {
    struct Counted {
        int column;
        QString heading;
        QString valueHeading;
        // Keyed by views of the stored bytes, so counting makes no string for each row; the
        // query's rows must stay put until the texts are made below.
        std::unordered_map<std::string_view, int> counts;
    };
    std::vector<Counted> counted;
    for (std::size_t column = 0; column < columns_.size(); ++column)
        if (!columns_[column].tally.isEmpty())
            counted.push_back({int(column), columns_[column].tally, columns_[column].heading, {}});
    const int rows = callCount();
    constexpr int rowsPerTurn = 65536;
    AnsweringPace pace;
    for (int row = 0; row < rows; ++row) {
        // Lets the program answer at rows 0, 65536, 131072 and so on, so a long count does not
        // hold it up throughout.
        if (row % rowsPerTurn == 0)
            pace.answer();
        for (Counted& each : counted)
            ++each.counts[stored(row, each.column)];
    }

    std::vector<Tally> tallies;
    for (Counted& each : counted) {
        // Each row adds one to each counted column, empty cells included, so the counts of every
        // tally add up to rows.
        Tally tally{each.heading, each.valueHeading, {}, rows};
        // Text is converted here once for each distinct value, however many calls share it. Null
        // and empty cells were counted under one key and appear together as noValue.
        for (const auto& [value, count] : each.counts)
            tally.counts.emplace_back(
                value.empty() ? noValue : QString::fromUtf8(value.data(), qsizetype(value.size())), count);
        std::sort(tally.counts.begin(), tally.counts.end(), [](const auto& a, const auto& b) {
            // Larger counts come first and equal ones go by name in the locale's order: 7 «Б», 3
            // «А», 3 «В». Without the second rule, ties would follow the hash map's unspecified
            // order.
            return a.second != b.second ? a.second > b.second : a.first.localeAwareCompare(b.first) < 0;
        });
        tallies.push_back(std::move(tally));
    }
    return tallies;
}
