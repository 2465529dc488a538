#include "db/RowOrder.h"

#include "db/LargeMemory.h"
#include "db/SortKey.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

using Row = RowStore::Row;
// A row's place in the order the rows had before the sort.
using Position = std::uint32_t;
using Key = std::uint64_t;

// Texts compare seven bytes at a time. A key holds the next seven bytes of the
// text (folded, for a text field) big-endian and padded with zeros, and in its
// lowest byte how many of them the text has: keys then compare as the texts
// do, and only rows whose keys are equal and full need their next seven bytes.
// Eight bytes a row is what the sort costs beyond the order it returns.
constexpr std::size_t keyBytes = 7;
// How many rows ahead the sort asks for the rows it will read.
constexpr std::ptrdiff_t ahead = 16;

Key textKey(std::string_view text, std::size_t from, bool fold) {
    char bytes[keyBytes] = {};
    const std::size_t count = from < text.size() ? std::min(keyBytes, text.size() - from) : 0;
    if (fold)
        writeCollationKey(text, from, count, bytes);
    else
        std::memcpy(bytes, text.data() + from, count);
    Key key = 0;
    for (const char byte : bytes)
        key = key << 8 | static_cast<unsigned char>(byte);
    return key << 8 | count;
}

bool full(Key key) {
    return (key & 0xFF) == keyBytes;
}

// A number's key has its sign bit flipped, so that keys compare as the numbers
// do. Text that is no number counts as 0.
Key numberKey(std::string_view text) {
    long long number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return static_cast<Key>(number) ^ (Key(1) << 63);
}

// Orders positions by their keys, equal keys by position. A long range is
// sorted by one byte of the key at a time, from the lowest, keeping the order
// of equal bytes (its positions arrive ascending where the keys are equal), and
// skipping the bytes that every key shares: the work grows with the number of
// rows alone. Scratch holds as many positions as the range.
void sortByKeys(Position* begin, Position* end, const Key* keys, Position* scratch) {
    const std::size_t count = std::size_t(end - begin);
    constexpr std::size_t shortRange = 256;
    if (count <= shortRange) {
        std::sort(begin, end,
                  [keys](Position a, Position b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
        return;
    }
    std::array<std::array<std::uint32_t, 256>, sizeof(Key)> counts{};
    for (const Position* position = begin; position != end; ++position) {
        if (end - position > ahead)
            __builtin_prefetch(&keys[position[ahead]]);
        const Key key = keys[*position];
        for (std::size_t byte = 0; byte < sizeof(Key); ++byte)
            ++counts[byte][(key >> (8 * byte)) & 0xFF];
    }
    const Key first = keys[*begin];
    Position* from = begin;
    Position* to = scratch;
    for (std::size_t byte = 0; byte < sizeof(Key); ++byte) {
        const unsigned shift = unsigned(8 * byte);
        auto& starts = counts[byte];
        if (starts[(first >> shift) & 0xFF] == count)
            continue;
        std::uint32_t start = 0;
        for (std::uint32_t& bucket : starts)
            start += std::exchange(bucket, start);
        for (const Position* position = from; position != from + count; ++position) {
            if (from + count - position > ahead)
                __builtin_prefetch(&keys[position[ahead]]);
            to[starts[(keys[*position] >> shift) & 0xFF]++] = *position;
        }
        std::swap(from, to);
    }
    if (from != begin)
        std::copy(from, from + count, begin);
}

// What a sort reads: the column's cells, found through the rows in the order
// they have. Rows lie all over the store, so the reader asks for the rows it
// will read some way ahead.
class Cells {
public:
    Cells(const std::vector<Row>& rows, const RowStore& store, int column)
        : rows_(rows)
        , store_(store)
        , column_(column) {}

    std::string_view operator[](Position position) const {
        return store_.cell(rows_[position], column_).value_or(std::string_view());
    }
    // Called with the positions still to read, the next one first.
    void prefetch(const Position* next, const Position* end) const {
        if (end - next > 2 * ahead)
            __builtin_prefetch(&rows_[next[2 * ahead]]);
        if (end - next > ahead)
            store_.prefetch(rows_[next[ahead]]);
    }

private:
    const std::vector<Row>& rows_;
    const RowStore& store_;
    int column_;
};

// Rows whose keys are equal and full so far are told apart by their next seven
// bytes, range by range, until every range of equal keys has ended its text.
class TextSort {
public:
    TextSort(const Cells& cells, bool fold, Key* keys, Position* scratch)
        : cells_(cells)
        , fold_(fold)
        , keys_(keys)
        , scratch_(scratch) {}

    void refine(Position* begin, Position* end) {
        queueTies(begin, end, 0);
        while (!ties_.empty()) {
            const Ties ties = ties_.back();
            ties_.pop_back();
            // Rows of a few distinct values reach ranges of one text each, which
            // keep the order they have, however long the text.
            const std::string_view first = cells_[*ties.begin];
            bool same = true;
            for (Position* position = ties.begin; position != ties.end; ++position) {
                cells_.prefetch(position, ties.end);
                if (ties.end - position > ahead)
                    __builtin_prefetch(&keys_[position[ahead]]);
                const std::string_view text = cells_[*position];
                same = same && text == first;
                keys_[*position] = textKey(text, ties.from, fold_);
            }
            if (same)
                continue;
            sortByKeys(ties.begin, ties.end, keys_, scratch_);
            queueTies(ties.begin, ties.end, ties.from);
        }
    }

private:
    struct Ties {
        Position* begin;
        Position* end;
        std::size_t from; // where the bytes that tell them apart start
    };

    void queueTies(Position* begin, Position* end, std::size_t from) {
        for (Position* first = begin; first != end;) {
            const Key key = keys_[*first];
            Position* last = first + 1;
            while (last != end && keys_[*last] == key)
                ++last;
            if (last - first > 1 && full(key))
                ties_.push_back({first, last, from + keyBytes});
            first = last;
        }
    }

    const Cells& cells_;
    bool fold_;
    Key* keys_;
    Position* scratch_;
    std::vector<Ties> ties_;
};

} // namespace

std::vector<Row> sortedOrder(const Field& field, const std::vector<Row>& rows, const RowStore& store) {
    const bool numeric = field.type == FieldType::Integer;
    const bool fold = field.type == FieldType::Text;
    const Cells cells(rows, store, field.index);
    const std::size_t count = rows.size();
    LargeArray<Key> keys(count);
    LargeArray<Position> order(count);
    LargeArray<Position> scratch(count);
    // Empty values first, in the order they had; the others gather in scratch.
    std::size_t empty = 0;
    std::size_t valued = 0;
    for (Position position = 0; position < count; ++position) {
        if (count - position > ahead)
            store.prefetch(rows[position + ahead]);
        const std::string_view value = cells[position];
        if (value.empty()) {
            order[empty++] = position;
            continue;
        }
        keys[position] = numeric ? numberKey(value) : textKey(value, 0, fold);
        scratch[valued++] = position;
    }
    std::copy(scratch.get(), scratch.get() + valued, order.get() + empty);
    Position* const begin = order.get() + empty;
    Position* const end = order.get() + count;
    sortByKeys(begin, end, keys.get(), scratch.get());
    if (!numeric)
        TextSort(cells, fold, keys.get(), scratch.get()).refine(begin, end);
    // The keys and scratch go before the order of rows comes, which keeps the peak lower.
    keys.reset();
    scratch.reset();
    std::vector<Row> sorted;
    sorted.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (count - i > ahead)
            __builtin_prefetch(&rows[order[i + ahead]]);
        sorted.push_back(rows[order[i]]);
    }
    return sorted;
}

std::vector<Row> RowOrders::take(const Field& field, const std::vector<Row>& shown, const RowStore& store) {
    if (field.index == shown_)
        return shown;
    const auto kept = std::find_if(orders_.begin(), orders_.end(),
                                   [&field](const auto& order) { return order.first == field.index; });
    if (kept == orders_.end())
        return sortedOrder(field, shown, store);
    std::vector<Row> order = std::move(kept->second);
    orders_.erase(kept);
    return order;
}

void RowOrders::keep(std::vector<Row>&& replaced, int column) {
    if (shown_ >= 0 && shown_ != column)
        orders_.emplace_back(shown_, std::move(replaced));
    shown_ = column;
}

void RowOrders::clear() {
    orders_.clear();
    shown_ = -1;
}
