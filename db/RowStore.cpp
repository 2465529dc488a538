#include "db/RowStore.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sqlite3.h>
#include <sys/mman.h>

namespace {
constexpr std::uint32_t noValue = 0x80000000u;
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

RowStore::Row RowStore::add(const Cell* cells) {
    std::size_t data = 0;
    for (int i = 0; i < columns_; ++i)
        data += cells[i] ? cells[i]->size() : 0;
    char* row = allocate(sizeof(std::uint32_t) * columns_ + data);
    auto* ends = reinterpret_cast<std::uint32_t*>(row);
    char* bytes = row + sizeof(std::uint32_t) * columns_;
    std::uint32_t end = 0;
    for (int i = 0; i < columns_; ++i) {
        if (cells[i]) {
            std::memcpy(bytes + end, cells[i]->data(), cells[i]->size());
            end += std::uint32_t(cells[i]->size());
            ends[i] = end;
        } else {
            ends[i] = end | noValue;
        }
    }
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
    const auto* ends = reinterpret_cast<const std::uint32_t*>(row);
    const std::uint32_t end = ends[column];
    if (end & noValue)
        return std::nullopt;
    const std::uint32_t start = column == 0 ? 0 : (ends[column - 1] & ~noValue);
    return std::string_view(row + sizeof(std::uint32_t) * columns_ + start, end - start);
}
