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

// Whether a stored value, as the grid shows it, holds the folded text.
class TextJudge {
public:
    TextJudge(const std::string& needle, bool whole)
        : needle_(needle)
        , whole_(whole) {}

    bool holds(Cell stored, FieldType type) {
        if (!stored)
            return false;
        char room[19];
        std::string_view shown = *stored;
        switch (type) {
        case FieldType::Date:
            shown = shownDateText(shown, false, 0, room);
            break;
        case FieldType::DateTime:
            shown = shownDateText(shown, true, 8, room);
            break;
        default:
            break;
        }
        if (shown.size() < needle_.size() || (whole_ && shown.size() != needle_.size()))
            return false;
        text_.resize(shown.size());
        writeCollationKey(shown, 0, shown.size(), text_.data());
        return std::string_view(text_).find(needle_) != std::string_view::npos;
    }

private:
    const std::string& needle_;
    const bool whole_;
    std::string text_;
};

// The verdicts on a column's numbered values, a bit each, judged before the
// rows are looked at: a large dictionary's values are then read once, in
// their own order, and each row asks one bit. A number past those judged
// (none while the rows are looked at) is judged on its row.
struct JudgedValues {
    std::vector<std::uint64_t> bits;
    std::size_t count = 0;

    bool judged(std::uint32_t number) const { return number < count; }
    bool holds(std::uint32_t number) const { return bits[number / 64] >> (number % 64) & 1; }
};

// Runs work(part, from, to) over the given number of shares of 0..total, one
// thread each, the caller's among them; each share but the last is a multiple
// of the grain.
template <typename Work>
void inShares(unsigned threads, std::size_t total, std::size_t grain, const Work& work) {
    const std::size_t share = ((total + threads - 1) / threads + grain - 1) / grain * grain;
    std::vector<std::thread> workers;
    for (unsigned part = 1; part < threads; ++part)
        workers.emplace_back(
            [&, part] { work(part, std::min(total, part * share), std::min(total, (part + 1) * share)); });
    work(0u, std::size_t(0), std::min(total, share));
    for (std::thread& worker : workers)
        worker.join();
}

// Looks at rows on one thread. A value that a column's dictionary keeps once
// for many rows is judged once: before the look where the dictionary was
// judged whole, else the first time a row holds it.
class Matcher {
public:
    Matcher(const Query& query, const RowCondition& condition, const std::string& needle,
            const std::vector<int>& searched, const std::vector<JudgedValues>& judgedAhead)
        : query_(query)
        , condition_(condition)
        , needle_(needle)
        , searched_(searched)
        , judgedAhead_(judgedAhead)
        , judge_(needle, condition.whole)
        , judged_(query.fields().size()) {}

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
            const JudgedValues& ahead = judgedAhead_[std::size_t(column)];
            if (ahead.judged(*number))
                return ahead.holds(*number);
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
        return judge_.holds(query_.cell(row, column), query_.fields()[std::size_t(column)].type);
    }

    const Query& query_;
    const RowCondition& condition_;
    const std::string& needle_;
    const std::vector<int>& searched_;
    const std::vector<JudgedValues>& judgedAhead_;
    TextJudge judge_;
    std::vector<std::vector<signed char>> judged_; // by column and value number: -1 not yet judged
};

// What every thread's matcher shares: the folded text, the columns it is
// looked for in, and the values judged ahead.
struct Search {
    std::string needle;
    std::vector<int> searched;
    std::vector<JudgedValues> judgedAhead; // by column; empty where none were
};

// A dictionary of fewer values than this is judged as rows come: it stays in
// the processor's caches.
constexpr std::size_t valuesJudgedAhead = 4096;

Search searchFor(const Query& query, const RowCondition& condition, std::size_t rows, unsigned threads) {
    Search search{folded(condition.text.toStdString()), {}, std::vector<JudgedValues>(query.fields().size())};
    // A number or a date as the grid shows it holds digits, signs and
    // separators only: a text with a letter is looked for in text columns alone.
    const bool numeric = search.needle.find_first_not_of("0123456789+-.: ") == std::string::npos;
    const int columns = int(query.fields().size());
    for (int column = 0; column < columns; ++column)
        if ((condition.column < 0 || condition.column == column) &&
            (numeric || query.fields()[std::size_t(column)].type == FieldType::Text))
            search.searched.push_back(column);
    if (search.needle.empty())
        return search;
    // A dictionary is judged whole where the rows looked at are at least as
    // many as its values: most of its values are then met anyway.
    for (const int column : search.searched) {
        const ColumnDictionary& values = query.numberedValues(column);
        if (values.size() < valuesJudgedAhead || values.size() > rows)
            continue;
        JudgedValues& judged = search.judgedAhead[std::size_t(column)];
        judged.count = values.size();
        judged.bits.assign((values.size() + 63) / 64, 0);
        const FieldType type = query.fields()[std::size_t(column)].type;
        inShares(threads, values.size(), 64, [&](unsigned, std::size_t from, std::size_t to) {
            TextJudge judge(search.needle, condition.whole);
            for (std::size_t number = std::max<std::size_t>(from, 1); number < to; ++number) {
                const ColumnDictionary::Value value = values[ColumnDictionary::Id(number)];
                if (judge.holds(value.bytes, type))
                    judged.bits[number / 64] |= std::uint64_t(1) << (number % 64);
            }
        });
    }
    return search;
}

// Looks at the rows from..to of the list (or the row numbers themselves when there is none).
std::vector<int> matchingPart(const Query& query, const RowCondition& condition, const Search& search,
                              const std::vector<int>* among, std::size_t from, std::size_t to) {
    Matcher matcher(query, condition, search.needle, search.searched, search.judgedAhead);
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
    const Search search = searchFor(query, condition, rows, threads);
    std::vector<std::vector<int>> parts(threads);
    inShares(threads, rows, 1, [&](unsigned part, std::size_t from, std::size_t to) {
        parts[part] = matchingPart(query, condition, search, among, from, to);
    });
    std::vector<int> found;
    std::size_t total = 0;
    for (const std::vector<int>& part : parts)
        total += part.size();
    found.reserve(total);
    for (const std::vector<int>& part : parts)
        found.insert(found.end(), part.begin(), part.end());
    return found;
}
