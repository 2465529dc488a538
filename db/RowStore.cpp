#include "db/RowStore.h"

#include "db/LargeMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
// A row is found by its block and its offset in the block, counted in two-byte
// units: 22 bits of offset span a block of 8 MB, 10 bits of block number 1023
// blocks (the last number marks no row), 8 GB of rows in all, some thirty
// million calls. Rows start on two-byte boundaries, where the cell ends are
// read from, and waste half a byte each on average rather than a byte and a half.
constexpr int offsetBits = 22;
constexpr std::size_t unit = 2;
// A wide row's marker takes this much before its four-byte ends.
constexpr std::size_t wideMarkerSlot = 4;
constexpr std::size_t blockSize = unit << offsetBits;
constexpr std::size_t maxBlocks = (std::size_t(1) << (32 - offsetBits)) - 1;
constexpr std::size_t firstBlockSize = 64 << 10;

// Narrow rows keep two-byte cell ends, a wide row four-byte ones after a
// marker that no narrow row starts with. In both the top bit marks no value and
// the next two keep the storage class; the rest is the cell's end.
template <typename End> struct Ends {
    static constexpr int storageShift = int(8 * sizeof(End)) - 3;
    static constexpr End noValue = End(End(1) << (storageShift + 2));
    static constexpr End storageBits = End(End(3) << storageShift);
    static constexpr End endBits = End(~(noValue | storageBits));

    static End mark(std::size_t end, const Cell& cell, Storage storage) {
        return End(end | (cell ? End(End(storage) << storageShift) : noValue));
    }
};
using Narrow = Ends<std::uint16_t>;
using Wide = Ends<std::uint32_t>;
// A cell without a value never keeps a storage class, so no narrow row starts
// with this marker of a wide one.
constexpr std::uint16_t wideMarker = Narrow::noValue | Narrow::storageBits | Narrow::endBits;
constexpr std::size_t wideLimit = Wide::endBits;

std::size_t aligned(std::size_t bytes) {
    return (bytes + unit - 1) & ~(unit - 1);
}

} // namespace

RowStore::RowStore(int columns)
    : columns_(columns) {}

RowStore::~RowStore() {
    for (const Block& block : blocks_)
        unmapMemory(block.start, block.size);
}

void RowStore::reset(int columns) {
    for (const Block& block : blocks_)
        keepMemory(block.start, block.size);
    blocks_.clear();
    blocks_.shrink_to_fit();
    used_ = 0;
    filling_ = noBlock;
    columns_ = columns;
}

void RowStore::addBlock(std::size_t size) {
    if (blocks_.size() >= maxBlocks)
        throw std::bad_alloc();
    blocks_.push_back({mapMemory(size), size});
}

// Blocks come from mapMemory and are kept for the next rows when the rows are
// reset: a search's new rows go into the blocks of the rows they replace. They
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
    if (filling_ == noBlock || used_ + bytes > blocks_[filling_].size) {
        const std::size_t grown =
            filling_ == noBlock ? firstBlockSize : std::min(blocks_[filling_].size * 2, blockSize);
        addBlock(std::max(grown, bytes));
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

RowStore::Row RowStore::add(const Cell* cells, const Storage* storage) {
    std::size_t data = 0;
    for (int i = 0; i < columns_; ++i)
        data += cells[i] ? cells[i]->size() : 0;
    if (data > wideLimit)
        throw std::length_error("a row longer than 512 MB");
    const bool wide = data >= Narrow::endBits;
    const std::size_t header =
        wide ? wideMarkerSlot + sizeof(Wide::endBits) * columns_ : sizeof(Narrow::endBits) * columns_;
    Row row;
    // Every row takes at least one unit, so that no two rows share a place.
    char* start = allocate(std::max(header + data, unit), row);
    char* bytes = start + header;
    std::size_t end = 0;
    for (int i = 0; i < columns_; ++i) {
        if (cells[i]) {
            std::memcpy(bytes + end, cells[i]->data(), cells[i]->size());
            end += cells[i]->size();
        }
        const Storage kind = storage ? storage[i] : Storage::Text;
        if (wide) {
            const auto mark = Wide::mark(end, cells[i], kind);
            std::memcpy(start + wideMarkerSlot + sizeof(mark) * i, &mark, sizeof(mark));
        } else {
            const auto mark = Narrow::mark(end, cells[i], kind);
            std::memcpy(start + sizeof(mark) * i, &mark, sizeof(mark));
        }
    }
    if (wide)
        std::memcpy(start, &wideMarker, sizeof(wideMarker));
    return row;
}

namespace {

template <typename End> Cell cellAt(const char* ends, const char* bytes, int column) {
    End end;
    std::memcpy(&end, ends + sizeof(End) * column, sizeof(End));
    if (end & Ends<End>::noValue)
        return std::nullopt;
    End begin = 0;
    if (column > 0)
        std::memcpy(&begin, ends + sizeof(End) * (column - 1), sizeof(End));
    begin &= Ends<End>::endBits;
    return std::string_view(bytes + begin, (end & Ends<End>::endBits) - begin);
}

template <typename End> Storage storageAt(const char* ends, int column) {
    End end;
    std::memcpy(&end, ends + sizeof(End) * column, sizeof(End));
    return Storage((end & Ends<End>::storageBits) >> Ends<End>::storageShift);
}

bool isWide(const char* start) {
    std::uint16_t first;
    std::memcpy(&first, start, sizeof(first));
    return first == wideMarker;
}

} // namespace

Cell RowStore::cell(Row row, int column) const {
    const char* start = address(row);
    if (isWide(start))
        return cellAt<std::uint32_t>(start + wideMarkerSlot,
                                     start + wideMarkerSlot + sizeof(std::uint32_t) * columns_, column);
    return cellAt<std::uint16_t>(start, start + sizeof(std::uint16_t) * columns_, column);
}

Storage RowStore::storage(Row row, int column) const {
    const char* start = address(row);
    return isWide(start) ? storageAt<std::uint32_t>(start + wideMarkerSlot, column)
                         : storageAt<std::uint16_t>(start, column);
}

void RowStore::prefetch(Row row) const {
    const char* start = address(row);
    for (int line = 0; line < 3; ++line)
        __builtin_prefetch(start + 64 * line);
}
