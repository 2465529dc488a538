#pragma once

#include "db/Field.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of a query's rows, one packed buffer per row inside large blocks:
// a million rows cost a few hundred allocations and no object per cell. A row
// is a table of cell ends (the top bit marks no value, the next two keep the
// storage class) followed by the cells' UTF-8 bytes; the ends take two bytes
// each unless the row is too long for them.
class RowStore {
public:
    // Where a row starts, in four bytes, so that the shown order of a million
    // rows and each order kept for a sort take 4 MB. It is nullptr for no row.
    class Row {
    public:
        constexpr Row(std::nullptr_t = nullptr) {}
        explicit operator bool() const { return place_ != none; }
        friend bool operator==(Row, Row) = default;
        // Grows with the row's place in the store: rows read in this order are
        // read from the start of the store to its end.
        std::uint32_t place() const { return place_; }

    private:
        friend class RowStore;
        static constexpr std::uint32_t none = ~std::uint32_t(0);
        explicit constexpr Row(std::uint32_t place)
            : place_(place) {}
        std::uint32_t place_ = none;
    };

    explicit RowStore(int columns = 0);
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // Frees every row.
    void reset(int columns);

    // Storage classes are text where none are given.
    Row add(const Cell* cells, const Storage* storage = nullptr);
    Cell cell(Row row, int column) const;
    Storage storage(Row row, int column) const;
    // Asks the processor to fetch the first bytes of a row ahead of reading
    // it: the sort reads rows all over the store.
    void prefetch(Row row) const;

private:
    struct Block {
        char* start;
        std::size_t size;
    };
    char* allocate(std::size_t bytes, Row& row);
    void addBlock(std::size_t size);
    const char* address(Row row) const;

    int columns_ = 0;
    std::vector<Block> blocks_;
    static constexpr std::size_t noBlock = ~std::size_t(0);
    std::size_t filling_ = noBlock; // the block short rows go into, never a long row's own
    std::size_t used_ = 0;          // bytes taken in it
};
