// Measures five parts of the program that other libraries also do against
// the best of those libraries, one part and one candidate a run, on the calls
// of a call database:
//
//   ambulog-library-bench DATABASE PART CANDIDATE [--rows N] [--runs N]
//
//   dictionary  ours | boost | absl | boost-own-hash
//                                           every cell of the columns the row store keeps
//                                           in dictionaries, numbered as rows are read
//   store       ours                        every call read into the row store, as an engine reads
//                                           it: the dictionaries in their own use
//   sort        ours | spreadsort           the register's seven sorts of every row, stable
//   fold        ours | icu-primary | icu-secondary
//                                           the sort's folded key of every text of the four text columns
//   lines       ours | qt | compare         the report's count of lines of every cell of the calls;
//                                           compare prints the cells where the two differ
//   pools       ours | malloc | mimalloc    three searches' row blocks and a sort's buffers,
//                                           every byte written, each search reusing the last one's memory
//
// The calls are read first and not measured. The measured part runs --runs
// times; each run prints its seconds, and the last line gives the median, the
// peak of resident memory above the calls read, and a figure that checks the
// work done (the same for every candidate of a part, but for the fold, whose
// keys differ). Under valgrind --tool=callgrind --instr-atstart=no only the
// measured part is counted.

#include "db/ColumnDictionary.h"
#include "db/Field.h"
#include "db/LargeMemory.h"
#include "db/RowOrder.h"
#include "db/RowStore.h"
#include "db/SortKey.h"
#include "reports/TextFace.h"

#include <absl/container/flat_hash_map.h>
#include <boost/sort/spreadsort/spreadsort.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <mimalloc.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <QFile>
#include <QGuiApplication>
#include <QTextLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <numeric>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <valgrind/callgrind.h>
#include <vector>

namespace {

// The columns of "SELECT * FROM Vse", by their place.
enum Column {
    Code,
    Crew,
    Specialization,
    CalledAt,
    Address,
    Patient,
    BirthDate,
    Sex,
    Action,
    FindField,
    Columns
};

struct Calls {
    std::vector<std::string> texts; // row by row, Columns to a row
    std::vector<bool> present;
    std::vector<Storage> storage;
    std::size_t rows = 0;
    std::string_view text(std::size_t row, int column) const { return texts[row * Columns + column]; }
};

Calls readCalls(const char* path, std::size_t most) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(1);
    }
    sqlite3_stmt* statement = nullptr;
    // The lists are made their full size at once: grown by doubling, they
    // would leave hundreds of megabytes freed in the heap, which the system
    // allocator would then hand the pools' candidates already touched.
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Vse", -1, &statement, nullptr);
    sqlite3_step(statement);
    const std::size_t cells =
        std::min<std::size_t>(most, std::size_t(sqlite3_column_int64(statement, 0))) * Columns;
    sqlite3_finalize(statement);
    Calls calls;
    calls.texts.reserve(cells);
    calls.present.reserve(cells);
    calls.storage.reserve(cells);
    sqlite3_prepare_v2(db, "SELECT * FROM Vse ORDER BY \"Код\"", -1, &statement, nullptr);
    while (calls.rows < most && sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < Columns; ++column) {
            const int type = sqlite3_column_type(statement, column);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            calls.texts.emplace_back(text ? text : "", std::size_t(sqlite3_column_bytes(statement, column)));
            calls.present.push_back(type != SQLITE_NULL);
            calls.storage.push_back(type == SQLITE_INTEGER ? Storage::Integer : Storage::Text);
        }
        ++calls.rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return calls;
}

long statusKilobytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

// Starts the peak of resident memory afresh, at what is resident now.
void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// ---- dictionary

// The columns whose every cell the row store keeps in a dictionary at a
// million calls: the others (the key, the moment of the call, the address)
// it gives up on, and those cost every candidate the same.
constexpr int keptColumns[] = {Crew, Specialization, Patient, BirthDate, Sex, Action, FindField};

struct DictionaryKey {
    std::string_view bytes;
    Storage storage;
    friend bool operator==(const DictionaryKey&, const DictionaryKey&) = default;
    template <typename H> friend H AbslHashValue(H state, const DictionaryKey& key) {
        return H::combine(std::move(state), key.bytes, key.storage);
    }
};

struct BoostKeyHash {
    std::size_t operator()(const DictionaryKey& key) const {
        std::size_t hash = boost::hash<std::string_view>()(key.bytes);
        boost::hash_combine(hash, int(key.storage));
        return hash;
    }
};

// The program's own hash in the library's table, to tell the table's share
// from the hash's. It mixes every bit, so the table adds no mixing of its own.
struct OwnHash {
    using is_avalanching = std::true_type;
    std::size_t operator()(const DictionaryKey& key) const {
        return ColumnDictionary::hash(key.bytes, key.storage);
    }
};

// A library map that numbers values as the program's dictionary does: the
// map holds views of the value's bytes, copied into chunks once.
template <typename Map> class LibraryDictionary {
public:
    std::uint32_t number(std::string_view bytes, Storage storage) {
        if (const auto found = map_.find(DictionaryKey{bytes, storage}); found != map_.end())
            return found->second;
        const auto id = std::uint16_t(map_.size() + 1);
        map_.emplace(DictionaryKey{keep(bytes), storage}, id);
        return id;
    }

private:
    std::string_view keep(std::string_view bytes) {
        constexpr std::size_t chunkBytes = 64 << 10;
        if (chunks_.empty() || used_ + bytes.size() > chunkBytes) {
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(chunkBytes, bytes.size())));
            used_ = 0;
        }
        char* at = chunks_.back().get() + used_;
        std::memcpy(at, bytes.data(), bytes.size());
        used_ += bytes.size();
        return {at, bytes.size()};
    }
    Map map_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_ = 0;
};

template <typename Dictionary> std::uint64_t numberCells(const Calls& calls) {
    std::vector<Dictionary> dictionaries(std::size(keptColumns));
    std::uint64_t sum = 0;
    for (std::size_t row = 0; row < calls.rows; ++row)
        for (std::size_t i = 0; i < std::size(keptColumns); ++i) {
            const std::size_t cell = row * Columns + keptColumns[i];
            sum += dictionaries[i].number(calls.texts[cell], calls.storage[cell]);
        }
    return sum;
}

std::uint64_t dictionary(const Calls& calls, const std::string& candidate) {
    if (candidate == "ours")
        return numberCells<ColumnDictionary>(calls);
    if (candidate == "boost")
        return numberCells<
            LibraryDictionary<boost::unordered_flat_map<DictionaryKey, std::uint16_t, BoostKeyHash>>>(calls);
    if (candidate == "boost-own-hash")
        return numberCells<
            LibraryDictionary<boost::unordered_flat_map<DictionaryKey, std::uint16_t, OwnHash>>>(calls);
    if (candidate == "absl")
        return numberCells<LibraryDictionary<absl::flat_hash_map<DictionaryKey, std::uint16_t>>>(calls);
    return 0;
}

// The dictionaries in their own use: every call read into the row store in
// the engines' batches, the cells of large dictionaries looked up a batch at
// a time. Only the dictionary's own code differs between builds of this.
std::uint64_t storeRows(const Calls& calls) {
    RowStore store(Columns);
    std::vector<RowStore::Row> rows;
    std::vector<Cell> cells(Columns);
    for (std::size_t row = 0; row < calls.rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const std::size_t cell = row * Columns + column;
            cells[column] = calls.present[cell] ? Cell(calls.texts[cell]) : Cell();
        }
        store.stage(cells.data(), &calls.storage[row * Columns]);
        if ((row + 1) % RowStore::batchRows == 0)
            store.addStaged(rows);
    }
    store.addStaged(rows);
    std::uint64_t sum = 0;
    for (const int column : keptColumns)
        sum += store.dictionary(column) ? store.dictionary(column)->size() : 0;
    return sum * rows.size();
}

// ---- sort

struct SortColumn {
    int column;
    FieldType type;
};
// The register's five sorts, and the two of the numbers and moments.
constexpr SortColumn sortColumns[] = {{Specialization, FieldType::Text}, {Address, FieldType::Text},
                                      {Patient, FieldType::Text},        {Sex, FieldType::Text},
                                      {BirthDate, FieldType::Date},      {Crew, FieldType::Integer},
                                      {CalledAt, FieldType::DateTime}};

struct StoredCalls {
    RowStore store{Columns};
    std::vector<RowStore::Row> rows;
};

std::unique_ptr<StoredCalls> storeCalls(const Calls& calls) {
    auto stored = std::make_unique<StoredCalls>();
    std::vector<Cell> cells(Columns);
    for (std::size_t row = 0; row < calls.rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const std::size_t cell = row * Columns + column;
            cells[column] = calls.present[cell] ? Cell(calls.texts[cell]) : Cell();
        }
        stored->rows.push_back(stored->store.add(cells.data(), &calls.storage[row * Columns]));
    }
    return stored;
}

// Texts' keys for spreadsort, which is not stable: each key is the text's
// bytes (folded, for a text field), a zero byte, so that a text sorts before
// the longer texts it begins, and a position that tells equal texts apart.
// The keys lie end to end in one buffer, as a sort of a million of them wants.
class TextKeys {
public:
    static constexpr std::size_t suffix = 5;
    explicit TextKeys(std::size_t count) {
        ends_.reserve(count + 1);
        ends_.push_back(0);
    }
    void add(std::string_view text, bool fold, std::uint32_t position) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + text.size() + suffix);
        char* key = bytes_.data() + at;
        if (fold)
            writeCollationKey(text, 0, text.size(), key);
        else
            std::memcpy(key, text.data(), text.size());
        key += text.size();
        *key++ = '\0';
        for (int shift = 24; shift >= 0; shift -= 8)
            *key++ = char(position >> shift);
        ends_.push_back(std::uint32_t(bytes_.size()));
    }
    std::string_view operator[](std::uint32_t i) const {
        return {bytes_.data() + ends_[i], ends_[i + 1] - ends_[i]};
    }
    // The key less its zero byte and position.
    std::string_view text(std::uint32_t i) const {
        return (*this)[i].substr(0, ends_[i + 1] - ends_[i] - suffix);
    }
    std::uint32_t size() const { return std::uint32_t(ends_.size() - 1); }

    // The places of the keys in the keys' order.
    std::vector<std::uint32_t> sorted() const {
        std::vector<std::uint32_t> places(size());
        std::iota(places.begin(), places.end(), 0);
        boost::sort::spreadsort::string_sort(
            places.begin(), places.end(),
            [this](std::uint32_t i, unsigned at) {
                return static_cast<unsigned char>(bytes_[ends_[i] + at]);
            },
            [this](std::uint32_t i) { return std::size_t(ends_[i + 1] - ends_[i]); },
            [this](std::uint32_t a, std::uint32_t b) { return (*this)[a] < (*this)[b]; });
        return places;
    }

private:
    std::vector<char> bytes_;
    std::vector<std::uint32_t> ends_;
};

// The rows in the order of their keys, each a rank above the row's position.
std::vector<RowStore::Row> integerSorted(std::vector<std::uint64_t>& keys,
                                         const std::vector<RowStore::Row>& rows) {
    boost::sort::spreadsort::integer_sort(keys.begin(), keys.end());
    std::vector<RowStore::Row> order(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        order[i] = rows[keys[i] & 0xFFFFFFFF];
    return order;
}

// The rows sorted by spreadsort, every key ending in the row's position: a
// number's key is the number and the position in one integer. A column kept in
// a dictionary sorts its distinct values once and then the rows by their
// value's rank and position, as the program's own sort does.
std::vector<RowStore::Row> spreadsortOrder(const SortColumn& sorted, const StoredCalls& stored) {
    const RowStore& store = stored.store;
    const auto& rows = stored.rows;
    const bool fold = sorted.type == FieldType::Text;
    const auto textOf = [](const Cell& cell) { return cell ? *cell : std::string_view(); };
    if (sorted.type == FieldType::Integer) {
        std::vector<std::uint64_t> keys(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string_view text = textOf(store.cell(rows[i], sorted.column));
            const long number = text.empty() ? 0 : std::strtol(std::string(text).c_str(), nullptr, 10);
            keys[i] = std::uint64_t(std::uint32_t(number) ^ 0x80000000u) << 32 | i;
        }
        return integerSorted(keys, rows);
    }
    if (const ColumnDictionary* dictionary = store.dictionary(sorted.column)) {
        TextKeys values(dictionary->size());
        for (std::size_t id = 0; id < dictionary->size(); ++id)
            values.add((*dictionary)[ColumnDictionary::Id(id)].bytes, fold, std::uint32_t(id));
        const std::vector<std::uint32_t> ids = values.sorted();
        // Values whose folded texts are equal take one rank.
        std::vector<std::uint32_t> rank(dictionary->size());
        for (std::size_t i = 1; i < ids.size(); ++i)
            rank[ids[i]] = rank[ids[i - 1]] + (values.text(ids[i - 1]) == values.text(ids[i]) ? 0 : 1);
        std::vector<std::uint64_t> keys(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            keys[i] = std::uint64_t(rank[store.id(rows[i], sorted.column)]) << 32 | i;
        return integerSorted(keys, rows);
    }
    TextKeys keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.add(textOf(store.cell(rows[i], sorted.column)), fold, std::uint32_t(i));
    const std::vector<std::uint32_t> positions = keys.sorted();
    std::vector<RowStore::Row> order(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        order[i] = rows[positions[i]];
    return order;
}

std::vector<std::vector<RowStore::Row>> sortAll(const StoredCalls& stored, const std::string& candidate) {
    std::vector<std::vector<RowStore::Row>> orders;
    for (const SortColumn& sorted : sortColumns) {
        if (candidate == "ours") {
            Field field;
            field.index = sorted.column;
            field.type = sorted.type;
            orders.push_back(sortedOrder(field, stored.rows, stored.store));
        } else {
            orders.push_back(spreadsortOrder(sorted, stored));
        }
    }
    return orders;
}

// The orders in one figure, the same for every candidate that sorts alike.
std::uint64_t orderSum(const std::vector<std::vector<RowStore::Row>>& orders) {
    std::uint64_t sum = 0;
    for (const auto& order : orders)
        for (std::size_t i = 0; i < order.size(); ++i)
            sum = sum * 1000003 + order[i].place();
    return sum;
}

// ---- fold

constexpr int textColumns[] = {Specialization, Address, Patient, Action};

std::uint64_t fold(const Calls& calls, const std::string& candidate) {
    std::uint64_t keyBytes = 0;
    std::vector<char> key(4096);
    if (candidate == "ours") {
        for (std::size_t row = 0; row < calls.rows; ++row)
            for (const int column : textColumns) {
                const std::string_view text = calls.text(row, column);
                writeCollationKey(text, 0, text.size(), key.data());
                keyBytes += text.size() + static_cast<unsigned char>(key[0]);
            }
        return keyBytes;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("ru", &status);
    ucol_setStrength(collator, candidate == "icu-primary" ? UCOL_PRIMARY : UCOL_SECONDARY);
    std::vector<UChar> wide(1024);
    for (std::size_t row = 0; row < calls.rows; ++row)
        for (const int column : textColumns) {
            const std::string_view text = calls.text(row, column);
            int32_t length = 0;
            status = U_ZERO_ERROR;
            u_strFromUTF8(wide.data(), int32_t(wide.size()), &length, text.data(), int32_t(text.size()),
                          &status);
            const int32_t size = ucol_getSortKey(collator, wide.data(), length,
                                                 reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
            keyBytes += std::uint64_t(size) + static_cast<unsigned char>(key[0]);
        }
    ucol_close(collator);
    return keyBytes;
}

// ---- lines

// The report's columns of calls: their widths in millimetres, less the
// cell's padding on both sides.
constexpr double columnMillimetres[] = {13, 19, 34, 30, 49, 56, 22, 9, 41};
constexpr double cellPaddingMillimetres = 1.2;

int toolkitLines(const TextFace& face, std::string_view text, double width) {
    QTextLayout layout(QString::fromUtf8(text.data(), qsizetype(text.size())), face.font());
    // As the report wants it: a word wider than its column is broken where it reaches the edge.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

std::uint64_t lines(const Calls& calls, const std::string& candidate) {
    const TextFace face(9, false);
    double widths[std::size(columnMillimetres)];
    for (std::size_t column = 0; column < std::size(columnMillimetres); ++column)
        widths[column] = (columnMillimetres[column] - 2 * cellPaddingMillimetres) * 1200 / 25.4;
    std::uint64_t count = 0;
    for (std::size_t row = 0; row < calls.rows; ++row)
        for (std::size_t column = 0; column < std::size(columnMillimetres); ++column) {
            const std::string_view text = calls.text(row, int(column));
            const int ours = candidate == "qt" ? 0 : face.lines(text, widths[column]);
            const int toolkit = candidate == "ours" ? 0 : toolkitLines(face, text, widths[column]);
            count += std::uint64_t(candidate == "ours" ? ours : toolkit);
            if (candidate == "compare" && ours != toolkit)
                std::printf("row %zu column %zu: %d lines, the toolkit's %d: %.*s\n", row, column, ours,
                            toolkit, int(text.size()), text.data());
        }
    return count;
}

// ---- pools

// The memory of three searches of the calls in turn, as the row store takes
// it: blocks from 64 KB doubling to 8 MB until the rows' bytes are held, and
// the sort's two buffers of sixteen and four bytes a row. Every byte is
// written; each search's memory is given back before the next, which may
// take it again.
struct Pool {
    std::function<char*(std::size_t)> take;
    std::function<void(char*, std::size_t)> giveBack;
    std::function<void()> end;
};

Pool poolOf(const std::string& candidate) {
    if (candidate == "ours")
        return {mapMemory, keepMemory, releaseKeptMemory};
    if (candidate == "mimalloc")
        return {[](std::size_t bytes) { return static_cast<char*>(mi_malloc(bytes)); },
                [](char* start, std::size_t) { mi_free(start); }, [] { mi_collect(true); }};
    return {[](std::size_t bytes) { return static_cast<char*>(std::malloc(bytes)); },
            [](char* start, std::size_t) { std::free(start); }, [] {}};
}

std::uint64_t pools(const Calls& calls, const std::string& candidate) {
    std::size_t rowBytes = 0;
    for (const std::string& text : calls.texts)
        rowBytes += text.size();
    // The rows keep about a third of their bytes once dictionaries number the repeated ones.
    rowBytes /= 3;
    const Pool pool = poolOf(candidate);
    std::uint64_t touched = 0;
    for (int search = 0; search < 3; ++search) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::pair<char*, std::size_t>> blocks;
        std::size_t block = 64 << 10;
        for (std::size_t held = 0; held < rowBytes;
             held += block, block = std::min<std::size_t>(2 * block, 8 << 20))
            blocks.emplace_back(pool.take(block), block);
        blocks.emplace_back(pool.take(calls.rows * 16), calls.rows * 16);
        blocks.emplace_back(pool.take(calls.rows * 4), calls.rows * 4);
        for (const auto& [begins, size] : blocks) {
            std::memset(begins, search + 1, size);
            touched += size;
        }
        for (const auto& [begins, size] : blocks)
            pool.giveBack(begins, size);
        // The first search of a process takes fresh memory, the others what the one before gave back.
        std::printf("search %d: %.4f s\n", search + 1,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    pool.end();
    return touched;
}

// ---- the runs

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DATABASE PART CANDIDATE [--rows N] [--runs N]\n", argv[0]);
        return 2;
    }
    std::size_t mostRows = ~std::size_t(0);
    int runs = 1;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0)
            mostRows = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::string part = argv[2];
    const std::string candidate = argv[3];
    const Calls calls = readCalls(argv[1], mostRows);
    std::unique_ptr<StoredCalls> stored;
    if (part == "sort")
        stored = storeCalls(calls);

    std::function<std::uint64_t()> work;
    if (part == "dictionary")
        work = [&] { return dictionary(calls, candidate); };
    else if (part == "sort")
        work = [&] { return orderSum(sortAll(*stored, candidate)); };
    else if (part == "store")
        work = [&] { return storeRows(calls); };
    else if (part == "fold")
        work = [&] { return fold(calls, candidate); };
    else if (part == "lines")
        work = [&] { return lines(calls, candidate); };
    else if (part == "pools")
        work = [&] { return pools(calls, candidate); };
    if (!work) {
        std::fprintf(stderr, "no part %s\n", part.c_str());
        return 2;
    }

    const long residentBefore = statusKilobytes("VmRSS:");
    resetPeakMemory();
    std::vector<double> seconds;
    std::uint64_t check = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        CALLGRIND_START_INSTRUMENTATION;
        check = work();
        CALLGRIND_STOP_INSTRUMENTATION;
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::printf("run %d: %.4f s\n", run + 1, seconds.back());
    }
    const long peakAbove = statusKilobytes("VmHWM:") - residentBefore;
    std::printf("%s %s rows %zu: median %.4f s, peak above the calls %ld KB, check %llu\n", part.c_str(),
                candidate.c_str(), calls.rows, median(seconds), std::max(0L, peakAbove),
                static_cast<unsigned long long>(check));
    return 0;
}
