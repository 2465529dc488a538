#include "db/RowFilter.h"

#include "db/Query.h"
#include "db/SortKey.h"
#include "db/WhileAnswering.h"

#include <algorithm>
#include <string>
#include <thread>

namespace {

// Fewer rows than this are looked at on the caller's thread: starting threads
// would cost more than it saves.
constexpr std::size_t rowsPerThread = 32768;
constexpr unsigned mostThreads = 8;

std::string folded(std::string_view text) {
    std::string out(text.size(), '\0');
    writeCollationKey(text, 0, text.size(), out.data());
    return out;
}

// Looks at rows on one thread. A value that a column's dictionary keeps once
// for many rows is judged once, the first time a row holds it.
class Matcher {
public:
    Matcher(const Query& query, const RowCondition& condition)
        : query_(query)
        , condition_(condition)
        , needle_(folded(condition.text.toStdString()))
        , judged_(query.fields().size()) {
        // A number or a date as the grid shows it holds digits, signs and
        // separators only: a text with a letter is looked for in text columns alone.
        const bool numeric = needle_.find_first_not_of("0123456789+-.: ") == std::string::npos;
        const int columns = int(query.fields().size());
        for (int column = 0; column < columns; ++column)
            if ((condition.column < 0 || condition.column == column) &&
                (numeric || query.fields()[std::size_t(column)].type == FieldType::Text))
                searched_.push_back(column);
    }

    bool matches(int row) {
        if (condition_.rangeColumn >= 0 && !inRange(row))
            return false;
        if (needle_.empty())
            return true;
        return std::any_of(searched_.begin(), searched_.end(),
                           [&](int column) { return holds(row, column); });
    }

private:
    bool inRange(int row) const {
        const Cell value = query_.cell(row, condition_.rangeColumn);
        if (!value)
            return false;
        const auto compared = [&](const QByteArray& bound) {
            return value->substr(0, std::size_t(bound.size()))
                .compare(std::string_view(bound.constData(), std::size_t(bound.size())));
        };
        return (condition_.from.isEmpty() || compared(condition_.from) >= 0) &&
               (condition_.to.isEmpty() || compared(condition_.to) <= 0);
    }

    bool holds(int row, int column) {
        if (const std::optional<std::uint32_t> number = query_.valueNumber(row, column)) {
            std::vector<signed char>& judged = judged_[std::size_t(column)];
            if (*number >= judged.size())
                judged.resize(std::size_t(*number) + 1, -1);
            signed char& verdict = judged[*number];
            if (verdict < 0)
                verdict = cellHolds(row, column);
            return verdict != 0;
        }
        return cellHolds(row, column);
    }

    bool cellHolds(int row, int column) {
        const Cell stored = query_.cell(row, column);
        if (!stored)
            return false;
        char room[19];
        std::string_view shown = *stored;
        switch (query_.fields()[std::size_t(column)].type) {
        case FieldType::Date:
            shown = shownDateText(shown, false, 0, room);
            break;
        case FieldType::DateTime:
            shown = shownDateText(shown, true, 8, room);
            break;
        default:
            break;
        }
        if (shown.size() < needle_.size() || (condition_.whole && shown.size() != needle_.size()))
            return false;
        text_.resize(shown.size());
        writeCollationKey(shown, 0, shown.size(), text_.data());
        return std::string_view(text_).find(needle_) != std::string_view::npos;
    }

    const Query& query_;
    const RowCondition& condition_;
    const std::string needle_;
    std::vector<int> searched_;
    std::vector<std::vector<signed char>> judged_; // by column and value number: -1 not yet judged
    std::string text_;
};

// Looks at the rows from..to of the list (or the row numbers themselves when there is none).
std::vector<int> matchingPart(const Query& query, const RowCondition& condition,
                              const std::vector<int>* among, std::size_t from, std::size_t to) {
    Matcher matcher(query, condition);
    std::vector<int> found;
    for (std::size_t i = from; i < to; ++i) {
        const int row = among ? (*among)[i] : int(i);
        if (matcher.matches(row))
            found.push_back(row);
    }
    return found;
}

} // namespace

bool RowCondition::within(const RowCondition& other) const {
    if (!other.narrows())
        return true;
    return column == other.column && whole == other.whole && !other.whole &&
           rangeColumn == other.rangeColumn && from == other.from && to == other.to &&
           text.contains(other.text, Qt::CaseSensitive);
}

std::vector<int> matchingRows(const Query& query, const RowCondition& condition,
                              const std::vector<int>* among, WhileLooking meanwhile) {
    const std::size_t rows = among ? among->size() : std::size_t(query.recordCount());
    // Answering, every share is looked through beside the windows' thread,
    // which a share of ten million rows would hold for half a second.
    if (meanwhile == WhileLooking::Answer && rows >= 2 * rowsPerThread) {
        std::vector<int> found;
        runAnswering([&] { found = matchingRows(query, condition, among, WhileLooking::Block); });
        return found;
    }
    const unsigned threads = unsigned(std::clamp<std::size_t>(
        rows / rowsPerThread, 1, std::min(mostThreads, std::max(std::thread::hardware_concurrency(), 1u))));
    if (threads == 1)
        return matchingPart(query, condition, among, 0, rows);
    std::vector<std::vector<int>> parts(threads);
    std::vector<std::thread> workers;
    const std::size_t share = (rows + threads - 1) / threads;
    for (unsigned part = 1; part < threads; ++part)
        workers.emplace_back([&, part] {
            parts[part] =
                matchingPart(query, condition, among, part * share, std::min(rows, (part + 1) * share));
        });
    parts[0] = matchingPart(query, condition, among, 0, std::min(rows, share));
    for (std::thread& worker : workers)
        worker.join();
    std::vector<int> found;
    std::size_t total = 0;
    for (const std::vector<int>& part : parts)
        total += part.size();
    found.reserve(total);
    for (const std::vector<int>& part : parts)
        found.insert(found.end(), part.begin(), part.end());
    return found;
}
