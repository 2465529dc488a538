#include "db/RowOrder.h"

#include "db/ColumnDictionary.h"
#include "db/LargeMemory.h"
#include "db/SortKey.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>

namespace {

using Row = RowStore::Row;
// A row's place among the sorted rows' places in the store: the sort gives
// every row a key at this index and reads the rows in this order, from the
// start of the store to its end, so that a large store is read as the disk
// file was rather than a row here and a row there.
using Rank = std::uint32_t;
using Key = std::uint64_t;

// Texts compare seven bytes at a time. A key holds the next seven bytes of the
// text (folded, for a text field) big-endian and padded with zeros, and in its
// lowest byte how many of them the text has: keys then compare as the texts
// do, and only rows whose keys are equal and full need their next seven bytes.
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

// Sorts values by their bytes from the lowest, one byte a pass, keeping the
// order of equal bytes and skipping the bytes that every value shares. Reads
// of keys go through key(value). The sorted values end in values; scratch
// holds as many.
template <typename Value, typename KeyOf>
void radixSort(Value* values, std::size_t count, Value* scratch, std::size_t bytes, KeyOf key) {
    std::array<std::array<std::uint32_t, 256>, sizeof(Key)> counts{};
    for (std::size_t i = 0; i < count; ++i) {
        if (count - i > ahead)
            key.prefetch(values[i + ahead]);
        const Key k = key(values[i]);
        for (std::size_t byte = 0; byte < bytes; ++byte)
            ++counts[byte][(k >> (8 * byte)) & 0xFF];
    }
    const Key first = key(values[0]);
    Value* from = values;
    Value* to = scratch;
    for (std::size_t byte = 0; byte < bytes; ++byte) {
        const unsigned shift = unsigned(8 * byte);
        auto& starts = counts[byte];
        if (starts[(first >> shift) & 0xFF] == count)
            continue;
        std::uint32_t start = 0;
        for (std::uint32_t& bucket : starts)
            start += std::exchange(bucket, start);
        for (std::size_t i = 0; i < count; ++i) {
            if (count - i > ahead)
                key.prefetch(from[i + ahead]);
            to[starts[(key(from[i]) >> shift) & 0xFF]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != values)
        std::copy(from, from + count, values);
}

// A set of ranks, one bit each.
class RankSet {
public:
    explicit RankSet(std::size_t count)
        : words_((count + 63) / 64) {}
    void clear() { std::fill(words_.begin(), words_.end(), 0); }
    void insert(Rank rank) { words_[rank / 64] |= std::uint64_t(1) << (rank % 64); }
    bool contains(Rank rank) const { return words_[rank / 64] >> (rank % 64) & 1; }
    std::size_t size() const {
        std::size_t count = 0;
        for (const std::uint64_t word : words_)
            count += std::size_t(std::popcount(word));
        return count;
    }
    // Calls visit(rank) for each rank in the set, ascending, and prefetch(rank)
    // some way ahead of it.
    template <typename Visit, typename Prefetch> void forEach(Visit visit, Prefetch prefetch) const {
        Cursor ahead_(words_);
        for (int i = 0; i < ahead && ahead_.next(); ++i)
            prefetch(ahead_.rank);
        Cursor cursor(words_);
        while (cursor.next()) {
            if (ahead_.next())
                prefetch(ahead_.rank);
            visit(cursor.rank);
        }
    }

private:
    struct Cursor {
        explicit Cursor(const std::vector<std::uint64_t>& words)
            : words(words) {}
        bool next() {
            while (bits == 0) {
                if (word == words.size())
                    return false;
                base = Rank(64 * word);
                bits = words[word++];
            }
            rank = base + Rank(std::countr_zero(bits));
            bits &= bits - 1;
            return true;
        }
        const std::vector<std::uint64_t>& words;
        std::size_t word = 0;
        std::uint64_t bits = 0;
        Rank base = 0;
        Rank rank = 0;
    };
    std::vector<std::uint64_t> words_;
};

// Orders ranges of ranks by their keys, ranks with equal keys in the order
// they have, and tells the runs of equal keys. The work grows with the number
// of ranks alone, and the keys, in an array too large for any cache, are read
// a few times each: a range is split by the sixteen highest bits in which its
// keys differ until its parts are small enough to be sorted with their keys
// beside them, in the scratch.
class KeySort {
public:
    // Scratch holds as many ranks as the largest range, on an eight-byte boundary.
    KeySort(const Key* keys, Rank* scratch, std::size_t scratchSize)
        : keys_(keys)
        , scratch_(scratch)
        , beside_(reinterpret_cast<Keyed*>(scratch))
        , besideLimit_(scratchSize * sizeof(Rank) / (2 * sizeof(Keyed))) {}

    // Calls run(first, last, key) for each run of equal keys, in order. Where
    // the range holds every rank outside a set, the keys are first read in
    // the order of the ranks.
    template <typename Run> void sort(Rank* begin, Rank* end, Run run, const RankSet* outside = nullptr) {
        const std::size_t count = std::size_t(end - begin);
        if (count <= besideLimit_) {
            sortBeside(begin, count, run);
        } else if (count <= shortRange) {
            std::stable_sort(begin, end, [this](Rank a, Rank b) { return keys_[a] < keys_[b]; });
            forEachRun(
                count, [&](std::size_t i) { return keys_[begin[i]]; }, begin, run);
        } else {
            split(begin, end, run, outside);
        }
    }

private:
    struct Keyed {
        Key key;
        Rank rank;
    };
    struct KeyOfKeyed {
        Key operator()(const Keyed& keyed) const { return keyed.key; }
        void prefetch(const Keyed&) const {}
    };
    static constexpr std::size_t shortRange = 256;
    static constexpr int digitBits = 16;

    template <typename Run> void sortBeside(Rank* begin, std::size_t count, Run run) {
        for (std::size_t i = 0; i < count; ++i) {
            if (count - i > ahead)
                __builtin_prefetch(&keys_[begin[i + ahead]]);
            beside_[i] = {keys_[begin[i]], begin[i]};
        }
        if (count <= shortRange)
            std::stable_sort(beside_, beside_ + count,
                             [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        else
            radixSort(beside_, count, beside_ + count, sizeof(Key), KeyOfKeyed{});
        for (std::size_t i = 0; i < count; ++i)
            begin[i] = beside_[i].rank;
        forEachRun(
            count, [&](std::size_t i) { return beside_[i].key; }, begin, run);
    }

    template <typename Run> void split(Rank* begin, Rank* end, Run run, const RankSet* outside) {
        const Key first = keys_[*begin];
        Key differing = 0;
        forEachKey(begin, end, outside, [&](Key key) { differing |= key ^ first; });
        if (differing == 0) {
            run(begin, end, first);
            return;
        }
        const int shift = std::max(0, 64 - std::countl_zero(differing) - digitBits);
        const auto digit = [shift](Key key) { return std::size_t(key >> shift) & ((1 << digitBits) - 1); };
        std::vector<std::uint32_t> starts((std::size_t(1) << digitBits) + 1);
        forEachKey(begin, end, outside, [&](Key key) { ++starts[digit(key) + 1]; });
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        const std::size_t count = std::size_t(end - begin);
        for (std::size_t i = 0; i < count; ++i) {
            if (count - i > ahead)
                __builtin_prefetch(&keys_[begin[i + ahead]]);
            scratch_[next[digit(keys_[begin[i]])]++] = begin[i];
        }
        std::copy(scratch_, scratch_ + count, begin);
        for (std::size_t bucket = 0; bucket + 1 < starts.size(); ++bucket)
            if (starts[bucket] != starts[bucket + 1])
                sort(begin + starts[bucket], begin + starts[bucket + 1], run);
    }

    // Reads the keys of the range, in the order of the ranks where the range
    // holds every rank outside the set.
    template <typename Visit>
    void forEachKey(Rank* begin, Rank* end, const RankSet* outside, Visit visit) const {
        if (outside) {
            const std::size_t ranks = std::size_t(end - begin) + outside->size();
            for (Rank rank = 0; rank < ranks; ++rank)
                if (!outside->contains(rank))
                    visit(keys_[rank]);
            return;
        }
        for (Rank* rank = begin; rank != end; ++rank) {
            if (end - rank > ahead)
                __builtin_prefetch(&keys_[rank[ahead]]);
            visit(keys_[*rank]);
        }
    }

    template <typename KeyAt, typename Run>
    static void forEachRun(std::size_t count, KeyAt keyAt, Rank* begin, Run run) {
        for (std::size_t first = 0; first < count;) {
            const Key key = keyAt(first);
            std::size_t last = first + 1;
            while (last < count && keyAt(last) == key)
                ++last;
            run(begin + first, begin + last, key);
            first = last;
        }
    }

    const Key* keys_;
    Rank* scratch_;
    Keyed* beside_;
    std::size_t besideLimit_;
};

// The rows in the order of the store, and their ranks in the order they are
// shown. Rows shown as they were read are in that order already and are used
// as they are: each one's rank is its position, and no ranks are written.
class StoreOrder {
public:
    StoreOrder(const std::vector<Row>& rows, Rank* ranks, Key* pairs, Key* scratch)
        : sorted_(inPlaceOrder(rows) ? 0 : rows.size())
        , rows_(sorted_.get() ? sorted_.get() : rows.data()) {
        const std::size_t count = rows.size();
        if (asShown())
            return;
        // Pairs of a row's place and its position in the order shown, sorted by place.
        for (std::size_t position = 0; position < count; ++position)
            pairs[position] = Key(rows[position].place()) << 32 | position;
        radixSort(pairs, count, scratch, sizeof(Rank), PairKey{});
        for (Rank rank = 0; rank < count; ++rank) {
            sorted_[rank] = std::bit_cast<Row>(std::uint32_t(pairs[rank] >> 32));
            ranks[std::uint32_t(pairs[rank])] = rank;
        }
    }

    Row operator[](Rank rank) const { return rows_[rank]; }
    void prefetch(Rank rank) const { __builtin_prefetch(&rows_[rank]); }
    bool asShown() const { return !sorted_.get(); }

private:
    // Sorts the pairs by the place alone: the positions come in ascending.
    struct PairKey {
        Key operator()(Key pair) const { return pair >> 32; }
        void prefetch(Key) const {}
    };

    static bool inPlaceOrder(const std::vector<Row>& rows) {
        return std::is_sorted(rows.begin(), rows.end(), [](Row a, Row b) { return a.place() < b.place(); });
    }

    LargeArray<Row> sorted_;
    const Row* rows_;
};

// What a sort reads: the column's cells, by rank.
class Cells {
public:
    Cells(const StoreOrder& rows, const RowStore& store, int column)
        : rows_(rows)
        , store_(store)
        , column_(column) {}

    std::string_view operator[](Rank rank) const {
        return store_.cell(rows_[rank], column_).value_or(std::string_view());
    }
    void prefetch(Rank rank) const { store_.prefetch(rows_[rank]); }

private:
    const StoreOrder& rows_;
    const RowStore& store_;
    int column_;
};

// Rows whose keys are equal and full so far are told apart by their next seven
// bytes, until every range of equal keys has ended its text. While many rows
// tie, every tied row's next key is read in one pass over the store, in its
// order; the last few ranges are read one after another.
class TextSort {
public:
    TextSort(const Cells& cells, bool fold, Key* keys, KeySort& sorter, RankSet& tied)
        : cells_(cells)
        , fold_(fold)
        , keys_(keys)
        , sorter_(sorter)
        , tied_(tied) {}

    // The range is sorted by the keys of the first seven bytes.
    void refine(Rank* begin, Rank* end, std::vector<std::pair<Rank*, Rank*>>&& firstTies) {
        const std::size_t count = std::size_t(end - begin);
        for (const auto& [first, last] : firstTies)
            ties_.push_back({first, last, keyBytes, 0});
        while (!ties_.empty() && tiedRows() >= count / manyTied)
            readLevel();
        refineOneByOne();
    }

private:
    struct Ties {
        Rank* begin;
        Rank* end;
        std::size_t from; // where the bytes that tell them apart start
        int unsplit;      // how many passes in a row have left them together
    };
    // Ties go one range after another once fewer than this share of the rows are in them.
    static constexpr std::size_t manyTied = 8;
    // Ranges that stay together this many passes are checked for being one text.
    static constexpr int oneTextCheck = 2;

    std::size_t tiedRows() const {
        std::size_t rows = 0;
        for (const Ties& ties : ties_)
            rows += std::size_t(ties.end - ties.begin);
        return rows;
    }

    // Reads the next keys of all tied rows in the order of the store, then
    // sorts each range by them.
    void readLevel() {
        tied_.clear();
        for (const Ties& ties : ties_)
            for (const Rank* rank = ties.begin; rank != ties.end; ++rank)
                tied_.insert(*rank);
        const std::size_t from = ties_.front().from;
        tied_.forEach([&](Rank rank) { keys_[rank] = textKey(cells_[rank], from, fold_); },
                      [&](Rank rank) { cells_.prefetch(rank); });
        std::vector<Ties> next;
        for (Ties ties : ties_) {
            sorter_.sort(ties.begin, ties.end, [&](Rank* first, Rank* last, Key key) {
                if (last - first < 2 || !full(key))
                    return;
                if (first != ties.begin || last != ties.end) {
                    next.push_back({first, last, ties.from + keyBytes, 0});
                } else if (!(++ties.unsplit >= oneTextCheck && oneText(ties))) {
                    ties.from += keyBytes;
                    ties.unsplit %= oneTextCheck;
                    next.push_back(ties);
                }
            });
        }
        ties_ = std::move(next);
    }

    void refineOneByOne() {
        while (!ties_.empty()) {
            const Ties ties = ties_.back();
            ties_.pop_back();
            const std::string_view first = cells_[*ties.begin];
            bool same = true;
            for (Rank* rank = ties.begin; rank != ties.end; ++rank) {
                if (ties.end - rank > ahead)
                    cells_.prefetch(rank[ahead]);
                const std::string_view text = cells_[*rank];
                same = same && text == first;
                keys_[*rank] = textKey(text, ties.from, fold_);
            }
            if (same)
                continue;
            sorter_.sort(ties.begin, ties.end, [&](Rank* first, Rank* last, Key key) {
                if (last - first > 1 && full(key))
                    ties_.push_back({first, last, ties.from + keyBytes, 0});
            });
        }
    }

    // Rows of a few distinct values reach ranges of one text each, which keep
    // the order they have, however long the text: each range read one by one
    // is checked for it as it is read, a range read with the others once it
    // has stayed together for a while.
    bool oneText(const Ties& ties) const {
        const std::string_view first = cells_[*ties.begin];
        for (const Rank* rank = ties.begin; rank != ties.end; ++rank) {
            if (ties.end - rank > ahead)
                cells_.prefetch(rank[ahead]);
            if (cells_[*rank] != first)
                return false;
        }
        return true;
    }

    const Cells& cells_;
    bool fold_;
    Key* keys_;
    KeySort& sorter_;
    RankSet& tied_;
    std::vector<Ties> ties_;
};

// The order of a dictionary's values, as the keys of their numbers: values
// equal for the sort share a key, so that their rows keep the order they had.
// Empty values take emptyKey.
constexpr Key emptyKey = ~Key(0);

std::vector<Key> dictionaryKeys(const ColumnDictionary& dictionary, bool numeric, bool fold) {
    // Every value's sortable bytes end to end, in memory that goes back to the
    // system after: a string of its own for each of the 723,000 addresses of
    // ten million calls was 58 MB of small pieces, left in the heap once freed.
    std::vector<std::size_t> starts(dictionary.size() + 1);
    for (std::size_t id = 1; id < dictionary.size(); ++id)
        starts[id + 1] =
            starts[id] + (numeric ? sizeof(Key) : dictionary[ColumnDictionary::Id(id)].bytes.size());
    LargeArray<char> bytes(starts.back());
    for (std::size_t id = 1; id < dictionary.size(); ++id) {
        const std::string_view value = dictionary[ColumnDictionary::Id(id)].bytes;
        char* out = bytes.get() + starts[id];
        if (numeric) {
            const Key key = numberKey(value);
            for (std::size_t byte = 0; byte < sizeof(key); ++byte)
                out[byte] = char(key >> (8 * (sizeof(key) - 1 - byte)));
        } else if (fold) {
            writeCollationKey(value, 0, value.size(), out);
        } else if (!value.empty()) {
            std::memcpy(out, value.data(), value.size());
        }
    }
    const auto sortable = [&](ColumnDictionary::Id id) {
        return std::string_view(bytes.get() + starts[id], starts[id + 1] - starts[id]);
    };
    std::vector<ColumnDictionary::Id> ids;
    for (std::size_t id = 1; id < dictionary.size(); ++id)
        if (!dictionary[ColumnDictionary::Id(id)].bytes.empty())
            ids.push_back(ColumnDictionary::Id(id));
    std::sort(ids.begin(), ids.end(),
              [&](ColumnDictionary::Id a, ColumnDictionary::Id b) { return sortable(a) < sortable(b); });
    std::vector<Key> keys(dictionary.size(), emptyKey);
    Key key = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0 && sortable(ids[i]) != sortable(ids[i - 1]))
            ++key;
        keys[ids[i]] = key;
    }
    return keys;
}

// A column kept in a dictionary is sorted by the order of its distinct values,
// worked out once: each row's value then falls in one of as many places,
// empty values in the first. One pass over the rows in the order shown, each
// fetched ahead, notes each row's place and counts the rows of each place, and
// a second puts each row in the next spot of its place, so that rows with
// equal values keep the order they had. A row's place takes two bytes where a
// key takes eight (four past 65,536 values), and nothing else is held: the
// store's own order, which the key sort reads the rows in, would take 20
// bytes a row while it is worked out.
template <typename Place>
std::vector<Row> sortedByValue(const ColumnDictionary& dictionary, bool numeric, bool fold,
                               const std::vector<Row>& rows, const RowStore& store, int column) {
    const std::vector<Key> valueKeys = dictionaryKeys(dictionary, numeric, fold);
    std::vector<Place> placeOf(valueKeys.size());
    std::size_t places = 1;
    for (std::size_t id = 0; id < valueKeys.size(); ++id)
        if (valueKeys[id] != emptyKey) {
            placeOf[id] = Place(valueKeys[id] + 1);
            places = std::max(places, std::size_t(placeOf[id]) + 1);
        }
    const std::size_t count = rows.size();
    LargeArray<Place> placeAt(count);
    std::vector<std::uint32_t> starts(places + 1);
    for (std::size_t position = 0; position < count; ++position) {
        if (count - position > ahead)
            store.prefetch(rows[position + ahead]);
        const Place place = placeOf[store.id(rows[position], column)];
        placeAt[position] = place;
        ++starts[place + 1];
    }
    for (std::size_t place = 1; place < starts.size(); ++place)
        starts[place] += starts[place - 1];
    std::vector<Row> sorted(count);
    for (std::size_t position = 0; position < count; ++position)
        sorted[starts[placeAt[position]]++] = rows[position];
    return sorted;
}

} // namespace

std::vector<Row> sortedOrder(const Field& field, const std::vector<Row>& rows, const RowStore& store) {
    const bool numeric = field.type == FieldType::Integer;
    const bool fold = field.type == FieldType::Text;
    const std::size_t count = rows.size();
    if (count == 0)
        return {};
    if (const ColumnDictionary* dictionary = store.dictionary(field.index)) {
        if (dictionary->size() <= 0x10000)
            return sortedByValue<std::uint16_t>(*dictionary, numeric, fold, rows, store, field.index);
        return sortedByValue<std::uint32_t>(*dictionary, numeric, fold, rows, store, field.index);
    }
    LargeArray<Key> keys(count);
    // The order and its scratch lie side by side, so that the store's order
    // can be worked out in them as pairs first; the scratch starts on an
    // eight-byte boundary for the keys sorted beside their ranks.
    LargeArray<Rank> ranks(2 * count + 1);
    Rank* const order = ranks.get();
    Rank* const scratch = order + count + count % 2;
    const StoreOrder inStore(rows, order, keys.get(), reinterpret_cast<Key*>(order));
    if (inStore.asShown())
        std::iota(order, order + count, Rank(0));
    const Cells cells(inStore, store, field.index);
    RankSet rankSet(count);
    for (Rank rank = 0; rank < count; ++rank) {
        if (count - rank > ahead)
            cells.prefetch(rank + ahead);
        const std::string_view value = cells[rank];
        if (value.empty())
            rankSet.insert(rank);
        else
            keys[rank] = numeric ? numberKey(value) : textKey(value, 0, fold);
    }
    // Empty values first, in the order they had; the others gather in scratch.
    std::size_t empty = 0;
    std::size_t valued = 0;
    for (std::size_t position = 0; position < count; ++position) {
        const Rank rank = order[position];
        if (rankSet.contains(rank))
            order[empty++] = rank;
        else
            scratch[valued++] = rank;
    }
    std::copy(scratch, scratch + valued, order + empty);
    Rank* const begin = order + empty;
    Rank* const end = order + count;
    KeySort sorter(keys.get(), scratch, count);
    std::vector<std::pair<Rank*, Rank*>> ties;
    sorter.sort(
        begin, end,
        [&](Rank* first, Rank* last, Key key) {
            if (!numeric && last - first > 1 && full(key))
                ties.emplace_back(first, last);
        },
        &rankSet);
    if (!ties.empty())
        TextSort(cells, fold, keys.get(), sorter, rankSet).refine(begin, end, std::move(ties));
    keys.reset();
    std::vector<Row> sorted;
    sorted.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (count - i > ahead)
            inStore.prefetch(order[i + ahead]);
        sorted.push_back(inStore[order[i]]);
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
