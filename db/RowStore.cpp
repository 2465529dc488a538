#include "db/RowStore.h"

#include <QLocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/mman.h>

namespace {
constexpr std::uint32_t noValue = 0x80000000u;
// Two bits below it keep the cell's storage class; the rest is the cell's
// end, which caps one row at 512 MB.
constexpr int storageShift = 29;
constexpr std::uint32_t storageBits = 3u << storageShift;
constexpr std::uint32_t endBits = ~(noValue | storageBits);
constexpr std::size_t hugePage = 2u << 20;
constexpr std::size_t blockSize = 4 * hugePage;

std::size_t aligned(std::size_t bytes) {
    return (bytes + 3) & ~std::size_t(3);
}
} // namespace

void RowStore::Free::operator()(char* block) const {
    std::free(block);
}

// Blocks sit on huge-page boundaries and ask for huge pages: a million rows
// then fault in a hundred pages instead of fifty thousand.
RowStore::Block RowStore::newBlock(std::size_t bytes) {
    const std::size_t size = (bytes + hugePage - 1) / hugePage * hugePage;
    auto* block = static_cast<char*>(std::aligned_alloc(hugePage, size));
    if (!block)
        throw std::bad_alloc();
    madvise(block, size, MADV_HUGEPAGE);
    return Block(block);
}

RowStore::RowStore(int columns)
    : columns_(columns) {}

void RowStore::reset(int columns) {
    blocks_.clear();
    blocks_.shrink_to_fit();
    free_ = nullptr;
    left_ = 0;
    columns_ = columns;
}

char* RowStore::allocate(std::size_t bytes) {
    bytes = aligned(bytes);
    if (bytes > left_) {
        if (bytes > blockSize / 4) {
            // A very long row gets a block of its own and leaves the current one in use.
            blocks_.push_back(newBlock(bytes));
            return blocks_.back().get();
        }
        blocks_.push_back(newBlock(blockSize));
        free_ = blocks_.back().get();
        left_ = blockSize;
    }
    char* place = free_;
    free_ += bytes;
    left_ -= bytes;
    return place;
}

RowStore::Row RowStore::add(const Cell* cells, const Storage* storage) {
    std::size_t data = 0;
    for (int i = 0; i < columns_; ++i)
        data += cells[i] ? cells[i]->size() : 0;
    if (data > endBits)
        throw std::length_error("a row longer than 512 MB");
    char* row = allocate(sizeof(std::uint32_t) * columns_ + data);
    auto* ends = reinterpret_cast<std::uint32_t*>(row);
    char* bytes = row + sizeof(std::uint32_t) * columns_;
    std::uint32_t end = 0;
    for (int i = 0; i < columns_; ++i) {
        if (cells[i]) {
            std::memcpy(bytes + end, cells[i]->data(), cells[i]->size());
            end += std::uint32_t(cells[i]->size());
            ends[i] = end | (storage ? std::uint32_t(storage[i]) << storageShift : 0);
        } else {
            ends[i] = end | noValue;
        }
    }
    return row;
}

RowStore::Row RowStore::addFromStatement(sqlite3_stmt* statement) {
    Cell cells[64];
    Storage storage[64];
    std::vector<Cell> manyCells;
    std::vector<Storage> manyStorage;
    Cell* target = cells;
    Storage* classes = storage;
    if (columns_ > 64) {
        manyCells.resize(columns_);
        manyStorage.resize(columns_);
        target = manyCells.data();
        classes = manyStorage.data();
    }
    std::vector<QByteArray> reals;
    reals.reserve(std::size_t(columns_));
    for (int i = 0; i < columns_; ++i) {
        const StoredCell read = readColumn(statement, i, reals);
        target[i] = read.cell;
        classes[i] = read.storage;
    }
    return add(target, classes);
}

StoredCell readColumn(sqlite3_stmt* statement, int column, std::vector<QByteArray>& reals) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return {std::nullopt, Storage::Text};
    case SQLITE_FLOAT: {
        reals.push_back(QByteArray::number(sqlite3_column_double(statement, column), 'g',
                                           QLocale::FloatingPointShortest));
        return {std::string_view(reals.back().constData(), std::size_t(reals.back().size())), Storage::Real};
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return {std::string_view(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(statement, column))),
                Storage::Blob};
    }
    default: {
        const Storage storage =
            sqlite3_column_type(statement, column) == SQLITE_INTEGER ? Storage::Integer : Storage::Text;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return {std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column))), storage};
    }
    }
}

Cell RowStore::cell(Row row, int column) const {
    const auto* ends = reinterpret_cast<const std::uint32_t*>(row);
    const std::uint32_t end = ends[column];
    if (end & noValue)
        return std::nullopt;
    const std::uint32_t start = column == 0 ? 0 : (ends[column - 1] & endBits);
    return std::string_view(row + sizeof(std::uint32_t) * columns_ + start, (end & endBits) - start);
}

Storage RowStore::storage(Row row, int column) const {
    const auto* ends = reinterpret_cast<const std::uint32_t*>(row);
    return Storage((ends[column] & storageBits) >> storageShift);
}
