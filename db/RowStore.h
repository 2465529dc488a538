#pragma once

#include "db/Field.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3_stmt;

// The bytes of a query's rows, one packed buffer per row inside large blocks:
// a million rows cost a few hundred allocations and no object per cell.
// A row is a table of cell ends (the top bit marks no value, the next two the
// storage class) followed by the cells' UTF-8 bytes.
class RowStore {
public:
    using Row = const char*;

    explicit RowStore(int columns = 0);
    void reset(int columns);
    int columns() const { return columns_; }

    // Storage classes are text where none are given.
    Row add(const Cell* cells, const Storage* storage = nullptr);
    Row addFromStatement(sqlite3_stmt* statement);
    Cell cell(Row row, int column) const;
    Storage storage(Row row, int column) const;

private:
    char* allocate(std::size_t bytes);

    struct Free {
        void operator()(char* block) const;
    };
    using Block = std::unique_ptr<char, Free>;
    static Block newBlock(std::size_t bytes);

    int columns_ = 0;
    std::vector<Block> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

// One column of a statement's current row as it is stored. A real's text is
// kept in reals, which must outlive the cell.
StoredCell readColumn(sqlite3_stmt* statement, int column, std::vector<QByteArray>& reals);
