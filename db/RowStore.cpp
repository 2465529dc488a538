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
// million calls. Rows start on two-byte boundaries and waste half a byte each
// on average.
constexpr int offsetBits = 22;
constexpr std::size_t unit = 2;
constexpr std::size_t blockSize = unit << offsetBits;
constexpr std::size_t maxBlocks = (std::size_t(1) << (32 - offsetBits)) - 1;
constexpr std::size_t firstBlockSize = 64 << 10;

// A row's block names its shape and how long the ends of its whole cells are
// (its head: rows of another shape or other ends go into another block). A
// row starts with the numbers of its cells in their dictionaries, one to
// three bytes each, then a table of the ends of the cells kept whole and their
// bytes. A row of up to 30 bytes of whole cells (a call's number and moment)
// has ends of one byte, a narrow row of two, a wide row of four; in each the
// top bit marks no value and the next two keep the storage class.
using Head = std::uint16_t;
constexpr int endsShift = 14;
constexpr Head shapeBits = (Head(1) << endsShift) - 1;
constexpr std::size_t maxShapes = std::size_t(shapeBits) + 1;
// How long a row's ends are, in its head's top two bits.
enum class EndsKind : Head { Narrow, Wide, Short };

template <typename End> struct Ends {
    static constexpr int storageShift = int(8 * sizeof(End)) - 3;
    static constexpr End noValue = End(End(1) << (storageShift + 2));
    static constexpr End storageBits = End(End(3) << storageShift);
    // For two-byte ends this leaves 13 bits, ends up to 8191; for four-byte ends 29 bits, up to
    // 536870911.
    static constexpr End endBits = End(~(noValue | storageBits));

    static End mark(std::size_t end, const Cell& cell, Storage storage) {
        return End(end | (cell ? End(End(storage) << storageShift) : noValue));
    }
};
using Short = Ends<std::uint8_t>;
using Narrow = Ends<std::uint16_t>;
using Wide = Ends<std::uint32_t>;
constexpr std::size_t wideLimit = Wide::endBits;

EndsKind endsFor(std::size_t data) {
    return data < Short::endBits    ? EndsKind::Short
           : data < Narrow::endBits ? EndsKind::Narrow
                                    : EndsKind::Wide;
}

std::size_t endBytes(EndsKind kind) {
    return kind == EndsKind::Short    ? sizeof(Short::endBits)
           : kind == EndsKind::Narrow ? sizeof(Narrow::endBits)
                                      : sizeof(Wide::endBits);
}

// Writes the cells kept whole after their table of ends.
template <typename End>
void writeWhole(const std::vector<std::uint16_t>& whole, const Cell* cells, const Storage* storage,
                char* ends, char* bytes) {
    std::size_t end = 0;
    for (std::size_t index = 0; index < whole.size(); ++index) {
        const std::uint16_t column = whole[index];
        const Cell& cell = cells[column];
        if (cell && !cell->empty()) {
            std::memcpy(bytes + end, cell->data(), cell->size());
            end += cell->size();
        }
        const End mark = Ends<End>::mark(end, cell, storage[column]);
        std::memcpy(ends + sizeof(mark) * index, &mark, sizeof(mark));
    }
}

std::size_t aligned(std::size_t bytes) {
    return (bytes + unit - 1) & ~(unit - 1);
}

// A cell's number in a dictionary, lowest byte first.
void writeId(char* at, std::uint32_t id, int bytes) {
    at[0] = char(id & 0xFF);
    if (bytes >= 2)
        at[1] = char(id >> 8 & 0xFF);
    if (bytes == 3)
        at[2] = char(id >> 16);
}

} // namespace

RowStore::RowStore(int columns) {
    reset(columns);
}

RowStore::~RowStore() {
    for (const Block& block : blocks_)
        unmapMemory(block.start, block.size);
}

void RowStore::reset(int columns) {
    columns_ = columns;
    dictionaries_.clear();
    clear();
}

void RowStore::clear() {
    for (const Block& block : blocks_)
        keepMemory(block.start, block.size);
    blocks_.clear();
    blocks_.shrink_to_fit();
    filling_ = {};
    for (ColumnDictionary& dictionary : dictionaries_)
        if (dictionary.gaveUp())
            dictionary = ColumnDictionary::givenUp();
        else if (!dictionary.passedTrial())
            dictionary = ColumnDictionary();
    dictionaries_.resize(std::size_t(columns_));
    shapes_.clear();
    ids_.resize(std::size_t(columns_));
    texts_.assign(std::size_t(columns_), Storage::Text);
    waitingBytes_ = {};
    clearWaiting();
    added_.clear();
    addShape();
}

// A shape for the columns' dictionaries as they are now: new rows take it.
void RowStore::addShape() {
    if (shapes_.size() == maxShapes)
        throw std::length_error("too many row shapes");
    Shape shape;
    std::size_t at = 0;
    for (std::size_t column = 0; column < dictionaries_.size(); ++column) {
        const ColumnDictionary& dictionary = dictionaries_[column];
        if (dictionary.gaveUp()) {
            shape.places.push_back({0, std::uint16_t(shape.whole.size())});
            shape.whole.push_back(std::uint16_t(column));
        } else {
            const auto idBytes = std::uint8_t(dictionary.idBytes());
            shape.places.push_back({idBytes, std::uint16_t(at)});
            shape.kept.push_back({std::uint16_t(column), idBytes, std::uint16_t(at)});
            at += idBytes;
        }
    }
    shape.endsAt = at;
    shapes_.push_back(std::move(shape));
}

void RowStore::addBlock(std::size_t size, std::uint16_t head) {
    if (blocks_.size() >= maxBlocks)
        throw std::bad_alloc();
    blocks_.push_back({mapMemory(size), size, head});
}

// Blocks come from mapMemory and are kept for the next rows when the rows are
// reset: a search's new rows go into the blocks of the rows they replace. They
// grow from 64 KB to 8 MB, so that a reference list of a few rows takes a page
// or two. Rows of each length of ends fill blocks of their own, and a new
// shape starts new ones; the rest of a block left that way is never touched,
// and costs no memory. A row longer than a quarter of a block gets a block of
// its own and leaves the one being filled in use.
char* RowStore::allocate(std::size_t bytes, std::uint16_t head, Row& row) {
    bytes = aligned(bytes);
    if (bytes > blockSize / 4) {
        addBlock(bytes, head);
        row = Row(std::uint32_t((blocks_.size() - 1) << offsetBits));
        return blocks_.back().start;
    }
    Filling& filling = filling_[head >> endsShift];
    if (filling.block == noBlock || blocks_[filling.block].head != head ||
        filling.used + bytes > blocks_[filling.block].size) {
        const std::size_t grown =
            filling.block == noBlock ? firstBlockSize : std::min(blocks_[filling.block].size * 2, blockSize);
        addBlock(std::max(grown, bytes), head);
        filling = {blocks_.size() - 1, 0};
    }
    row = Row(std::uint32_t((filling.block << offsetBits) | (filling.used / unit)));
    char* place = blocks_[filling.block].start + filling.used;
    filling.used += bytes;
    return place;
}

// The store's own blocks are writable: a row's waiting numbers go into it.
char* RowStore::place(Row row) {
    return const_cast<char*>(address(row));
}

// Expects a row added since the last reset: an empty one would give block number 1023, which is
// never made.
const char* RowStore::address(Row row) const {
    const Block& block = blocks_[row.place_ >> offsetBits];
    return block.start + (row.place_ & ((std::uint32_t(1) << offsetBits) - 1)) * unit;
}

RowStore::Row RowStore::add(const Cell* cells, const Storage* storage) {
    return addRow<false>(cells, storage ? storage : texts_.data());
}

void RowStore::stage(const Cell* cells, const Storage* storage) {
    constexpr std::size_t longRow = 64 << 10;
    const auto columns = std::size_t(columns_);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < columns; ++i)
        bytes += cells[i] ? cells[i]->size() : 0;
    // A row with a long value is added whole, after the batch before it:
    // copying its values only to wait would cost as much as reading them.
    if (bytes > longRow) {
        addBatch();
        added_.push_back(add(cells, storage));
        return;
    }
    try {
        added_.push_back(addRow<true>(cells, storage ? storage : texts_.data()));
    } catch (...) {
        std::erase_if(waiting_, [this](const WaitingCell& cell) { return cell.row >= added_.size(); });
        addBatch();
        throw;
    }
    if (++stagedRows_ == batchRows)
        addBatch();
}

void RowStore::addStaged(std::vector<Row>& into) {
    const auto handOver = [&] {
        into.insert(into.end(), added_.begin(), added_.end());
        added_.clear();
    };
    try {
        addBatch();
    } catch (...) {
        handOver();
        throw;
    }
    handOver();
}

// The cell of the row being staged waits for the batch, with a copy of its
// bytes; the slot its look-up reads is fetched meanwhile.
void RowStore::wait(const Cell& cell, Storage storage, const KeptColumn& kept) {
    const std::size_t hash = ColumnDictionary::hash(*cell, storage);
    waiting_.push_back({hash, added_.size(), kept.column, kept.at, kept.idBytes,
                        std::uint32_t(waitingBytes_.size()), std::uint32_t(cell->size()), storage});
    waitingBytes_.insert(waitingBytes_.end(), cell->begin(), cell->end());
    dictionaries_[kept.column].prefetchSlot(hash);
}

void RowStore::addBatch() {
    for (const WaitingCell& cell : waiting_)
        dictionaries_[std::size_t(cell.column)].prefetchBytes(cell.hash);
    std::size_t next = 0;
    try {
        while (next < waiting_.size())
            numberWaiting(next);
    } catch (...) {
        added_.resize(waiting_[next].row);
        clearWaiting();
        throw;
    }
    clearWaiting();
}

// Looks the next waiting cell up and writes its number into its row.
void RowStore::numberWaiting(std::size_t& next) {
    const WaitingCell& cell = waiting_[next];
    ColumnDictionary& dictionary = dictionaries_[std::size_t(cell.column)];
    const std::uint32_t id =
        dictionary.number({waitingBytes_.data() + cell.at, cell.size}, cell.storage, cell.hash);
    if (id == ColumnDictionary::notKept) {
        rebuild(next);
        return;
    }
    writeId(place(added_[cell.row]) + cell.idAt, id, cell.idBytes);
    ++next;
}

// The dictionary gave up on the column of the next waiting cell: its row is
// added again, that cell kept whole, and its other cells that still wait are
// looked up as it is added. The row first written stays unused in its block.
void RowStore::rebuild(std::size_t& next) {
    const std::size_t row = waiting_[next].row;
    const Row first = added_[row];
    const auto columns = std::size_t(columns_);
    std::vector<Cell> cells(columns);
    std::vector<Storage> storage(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        cells[i] = cell(first, int(i));
        storage[i] = this->storage(first, int(i));
    }
    std::size_t end = next;
    for (; end < waiting_.size() && waiting_[end].row == row; ++end) {
        const WaitingCell& cell = waiting_[end];
        cells[std::size_t(cell.column)] = std::string_view(waitingBytes_.data() + cell.at, cell.size);
        storage[std::size_t(cell.column)] = cell.storage;
    }
    added_[row] = add(cells.data(), storage.data());
    next = end;
}

void RowStore::clearWaiting() {
    waiting_.clear();
    waitingBytes_.clear();
    stagedRows_ = 0;
}

template <bool Staged> RowStore::Row RowStore::addRow(const Cell* cells, const Storage* storage) {
    // The numbers first: a dictionary that gives up on its column, or starts
    // numbering in two bytes, gives the row a new shape.
    bool reshaped = false;
    std::size_t data = 0;
    for (const std::uint16_t column : shapes_.back().whole) {
        const Cell& cell = cells[column];
        data += cell ? cell->size() : 0;
    }
    for (const KeptColumn kept : shapes_.back().kept) {
        ColumnDictionary& dictionary = dictionaries_[kept.column];
        const Cell& cell = cells[kept.column];
        std::uint32_t id = ColumnDictionary::noValue;
        if (cell)
            id = Staged ? dictionary.numberAtOnce(*cell, storage[kept.column])
                        : dictionary.number(*cell, storage[kept.column]);
        ids_[kept.column] = id;
        if (id == ColumnDictionary::notKept) {
            reshaped = true;
            data += cell->size();
        } else if (dictionary.idBytes() != kept.idBytes) {
            reshaped = true;
        }
    }
    if (reshaped)
        addShape();
    const Shape& shape = shapes_.back();
    if (data > wideLimit)
        throw std::length_error("a row longer than 512 MB");
    const EndsKind kind = endsFor(data);
    const std::size_t header = shape.endsAt + endBytes(kind) * shape.whole.size();
    Row row;
    char* start = allocate(header + data, Head((shapes_.size() - 1) | Head(kind) << endsShift), row);
    for (const KeptColumn kept : shape.kept) {
        std::uint32_t id = ids_[kept.column];
        if (Staged && id == ColumnDictionary::waits) {
            wait(cells[kept.column], storage[kept.column], kept);
            id = ColumnDictionary::noValue;
        }
        writeId(start + kept.at, id, kept.idBytes);
    }
    char* const ends = start + shape.endsAt;
    char* const bytes = start + header;
    if (kind == EndsKind::Short)
        writeWhole<std::uint8_t>(shape.whole, cells, storage, ends, bytes);
    else if (kind == EndsKind::Narrow)
        writeWhole<std::uint16_t>(shape.whole, cells, storage, ends, bytes);
    else
        writeWhole<std::uint32_t>(shape.whole, cells, storage, ends, bytes);
    return row;
}

namespace {

// Here column counts the row's whole cells, not the columns of the result.
template <typename End> Cell cellAt(const char* ends, const char* bytes, int column) {
    End end;
    std::memcpy(&end, ends + sizeof(End) * column, sizeof(End));
    if (end & Ends<End>::noValue)
        return std::nullopt;
    End begin = 0;
    if (column > 0)
        std::memcpy(&begin, ends + sizeof(End) * (column - 1), sizeof(End));
    // The cell before may be absent or of another storage class; only its end matters here.
    begin &= Ends<End>::endBits;
    return std::string_view(bytes + begin, (end & Ends<End>::endBits) - begin);
}

template <typename End> Storage storageAt(const char* ends, int column) {
    End end;
    std::memcpy(&end, ends + sizeof(End) * column, sizeof(End));
    return Storage((end & Ends<End>::storageBits) >> Ends<End>::storageShift);
}

ColumnDictionary::Id idAt(const char* place, int bytes) {
    ColumnDictionary::Id id = static_cast<unsigned char>(place[0]);
    if (bytes >= 2)
        id |= ColumnDictionary::Id(static_cast<unsigned char>(place[1])) << 8;
    if (bytes == 3)
        id |= ColumnDictionary::Id(static_cast<unsigned char>(place[2])) << 16;
    return id;
}

} // namespace

RowStore::CellPlace RowStore::find(Row row, int column) const {
    const char* start = address(row);
    const Head head = blocks_[row.place_ >> offsetBits].head;
    const Shape& shape = shapes_[head & shapeBits];
    const Slot slot = shape.places[std::size_t(column)];
    if (slot.idBytes)
        return {idAt(start + slot.at, slot.idBytes)};
    return {std::nullopt, start + shape.endsAt, shape.whole.size(), slot.at, int(head >> endsShift)};
}

Cell RowStore::cell(Row row, int column) const {
    const CellPlace place = find(row, column);
    if (place.id) {
        if (*place.id == ColumnDictionary::noValue)
            return std::nullopt;
        return dictionaries_[std::size_t(column)][*place.id].bytes;
    }
    switch (EndsKind(place.ends)) {
    case EndsKind::Short:
        return cellAt<std::uint8_t>(place.table, place.table + place.cells, place.index);
    case EndsKind::Narrow:
        return cellAt<std::uint16_t>(place.table, place.table + sizeof(std::uint16_t) * place.cells,
                                     place.index);
    case EndsKind::Wide:
        break;
    }
    return cellAt<std::uint32_t>(place.table, place.table + sizeof(std::uint32_t) * place.cells, place.index);
}

// A cell without a value reads as text, as it was added.
Storage RowStore::storage(Row row, int column) const {
    const CellPlace place = find(row, column);
    if (place.id)
        return dictionaries_[std::size_t(column)][*place.id].storage;
    switch (EndsKind(place.ends)) {
    case EndsKind::Short:
        return storageAt<std::uint8_t>(place.table, place.index);
    case EndsKind::Narrow:
        return storageAt<std::uint16_t>(place.table, place.index);
    case EndsKind::Wide:
        break;
    }
    return storageAt<std::uint32_t>(place.table, place.index);
}

const ColumnDictionary* RowStore::dictionary(int column) const {
    // The answer holds only until more rows are added: an add can make the dictionary give up, so
    // ask again afterwards.
    const ColumnDictionary& dictionary = dictionaries_[std::size_t(column)];
    return dictionary.gaveUp() ? nullptr : &dictionary;
}

ColumnDictionary::Id RowStore::id(Row row, int column) const {
    // Call it only for a column whose dictionary() is not null; a cell kept whole has no number
    // and leaves the optional empty.
    return *find(row, column).id;
}

void RowStore::prefetch(Row row) const {
    // Covers 192 bytes. A short row may end sooner, even at the end of its block, but a prefetch
    // does not fault on unmapped memory.
    const char* start = address(row);
    for (int line = 0; line < 3; ++line)
        __builtin_prefetch(start + 64 * line);
}
