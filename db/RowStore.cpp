#include "db/RowStore.h"

#include "db/LargeMemory.h"

#include <cstring>
#include <new>
#include <sqlite3.h>

namespace {
// A row is found by its block and its offset in the block, counted in four-byte
// units: 21 bits of offset span a block of 8 MB, 11 bits of block number 2047
// blocks (the last number marks no row), 16 GB of rows in all.
constexpr int offsetBits = 21;
constexpr std::size_t unit = 4;
constexpr std::size_t blockSize = unit << offsetBits;
constexpr std::size_t maxBlocks = (std::size_t(1) << (32 - offsetBits)) - 1;
constexpr std::size_t firstBlockSize = 64 << 10;

// Narrow rows keep two-byte cell ends, the top bit marking no value; a wide
// row starts with this marker and keeps four-byte ends after it.
constexpr std::uint16_t noValue16 = 0x8000;
constexpr std::uint16_t wideMarker = 0xFFFF;
constexpr std::size_t narrowLimit = 0x7FFF;
constexpr std::uint32_t noValue32 = 0x80000000u;

template <typename T> T load(const char* place) {
    T value;
    std::memcpy(&value, place, sizeof(value));
    return value;
}

std::size_t aligned(std::size_t bytes) {
    return (bytes + unit - 1) & ~(unit - 1);
}

} // namespace

RowStore::RowStore(int columns)
    : columns_(columns) {}

RowStore::~RowStore() {
    reset(0);
}

void RowStore::reset(int columns) {
    for (const Block& block : blocks_)
        unmapMemory(block.start, block.size);
    blocks_.clear();
    blocks_.shrink_to_fit();
    used_ = 0;
    filling_ = 0;
    columns_ = columns;
}

void RowStore::addBlock(std::size_t size) {
    if (blocks_.size() >= maxBlocks)
        throw std::bad_alloc();
    blocks_.push_back({mapMemory(size), size});
}

// Blocks come from mapMemory and go back to the system when the rows are
// freed, so that a search's new rows do not sit beside the freed ones. They
// grow from 64 KB to 8 MB, so that a reference list of a few rows
// takes a page or two. A row longer than a quarter of a block gets a block of
// its own and leaves the one being filled in use.
char* RowStore::allocate(std::size_t bytes, Row& row) {
    bytes = aligned(bytes);
    if (bytes > blockSize / 4) {
        addBlock(bytes);
        row = Row(std::uint32_t((blocks_.size() - 1) << offsetBits));
        return blocks_.back().start;
    }
    if (blocks_.empty() || used_ + bytes > blocks_[filling_].size) {
        addBlock(blocks_.empty() ? firstBlockSize : std::min(blocks_[filling_].size * 2, blockSize));
        filling_ = blocks_.size() - 1;
        used_ = 0;
    }
    row = Row(std::uint32_t((filling_ << offsetBits) | (used_ / unit)));
    char* place = blocks_[filling_].start + used_;
    used_ += bytes;
    return place;
}

const char* RowStore::address(Row row) const {
    const Block& block = blocks_[row.place_ >> offsetBits];
    return block.start + (row.place_ & ((std::uint32_t(1) << offsetBits) - 1)) * unit;
}

RowStore::Row RowStore::add(const Cell* cells) {
    std::size_t data = 0;
    for (int i = 0; i < columns_; ++i)
        data += cells[i] ? cells[i]->size() : 0;
    const bool wide = data >= narrowLimit;
    const std::size_t header =
        wide ? unit + sizeof(std::uint32_t) * columns_ : sizeof(std::uint16_t) * columns_;
    Row row;
    // Every row takes at least one unit, so that no two rows share a place.
    char* start = allocate(std::max(header + data, unit), row);
    char* bytes = start + header;
    std::size_t end = 0;
    for (int i = 0; i < columns_; ++i) {
        const bool value = cells[i].has_value();
        if (value) {
            std::memcpy(bytes + end, cells[i]->data(), cells[i]->size());
            end += cells[i]->size();
        }
        if (wide) {
            const std::uint32_t mark = std::uint32_t(end) | (value ? 0 : noValue32);
            std::memcpy(start + unit + sizeof(mark) * i, &mark, sizeof(mark));
        } else {
            const std::uint16_t mark = std::uint16_t(end | (value ? 0 : noValue16));
            std::memcpy(start + sizeof(mark) * i, &mark, sizeof(mark));
        }
    }
    if (wide)
        std::memcpy(start, &wideMarker, sizeof(wideMarker));
    return row;
}

RowStore::Row RowStore::addFromStatement(sqlite3_stmt* statement) {
    Cell cells[64];
    std::vector<Cell> many;
    Cell* target = cells;
    if (columns_ > 64) {
        many.resize(columns_);
        target = many.data();
    }
    for (int i = 0; i < columns_; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        if (text)
            target[i] = std::string_view(text, std::size_t(sqlite3_column_bytes(statement, i)));
        else
            target[i] = std::nullopt;
    }
    return add(target);
}

Cell RowStore::cell(Row row, int column) const {
    const char* start = address(row);
    std::uint32_t begin = 0;
    std::uint32_t end;
    const char* bytes;
    if (load<std::uint16_t>(start) != wideMarker) {
        using End = std::uint16_t;
        end = load<End>(start + sizeof(End) * column);
        if (end & noValue16)
            return std::nullopt;
        if (column > 0)
            begin = load<End>(start + sizeof(End) * (column - 1)) & ~noValue16;
        bytes = start + sizeof(End) * columns_;
    } else {
        using End = std::uint32_t;
        end = load<End>(start + unit + sizeof(End) * column);
        if (end & noValue32)
            return std::nullopt;
        if (column > 0)
            begin = load<End>(start + unit + sizeof(End) * (column - 1)) & ~noValue32;
        bytes = start + unit + sizeof(End) * columns_;
    }
    return std::string_view(bytes + begin, end - begin);
}

void RowStore::prefetch(Row row) const {
    const char* start = address(row);
    for (int line = 0; line < 3; ++line)
        __builtin_prefetch(start + 64 * line);
}
