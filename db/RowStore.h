#pragma once

#include "db/ColumnDictionary.h"
#include "db/Field.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of a query's rows, one packed buffer per row inside large blocks:
// a million rows cost a few hundred allocations and no object per cell. A
// value that many rows of its column repeat is kept once, in the column's
// dictionary, and the row holds its number; the row's other cells are kept
// whole in it. Every cell reads back as the bytes and the storage class it
// was added with.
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

    // Frees every row, and starts the columns' dictionaries afresh.
    void reset(int columns);
    // Frees every row and keeps the columns' dictionaries for the next rows
    // of the same columns: a search's result repeats most of the values of
    // the one before it, and finding a value costs less than copying it again
    // and growing the dictionary from the start. A dictionary that gave up
    // stays given up and lets its values go: judging the column again would
    // cost each search the values it takes before it gives up once more, as
    // many as 65,535 of a column of addresses. One still on trial starts
    // afresh, so that the next rows are judged on their own.
    void clear();

    // Storage classes are text where none are given.
    Row add(const Cell* cells, const Storage* storage = nullptr);

    // Rows read from an engine arrive in batches. A staged row is written at
    // once, but for its cells of large dictionaries: those wait, with a copy
    // of their bytes, until the batch is full, and the batch then looks them
    // up together, so that the processor fetches the memory of every look-up
    // at once instead of waiting on each in turn. A small dictionary stays in
    // the processor's nearest cache and is asked at once.
    static constexpr std::size_t batchRows = ColumnDictionary::waitingValues;
    void stage(const Cell* cells, const Storage* storage = nullptr);
    // Looks up the cells still waiting, and puts every row added since the
    // last call in order into the list. Where a row cannot be added, the rows
    // before it are in the store and in the list, and the rest are dropped.
    void addStaged(std::vector<Row>& into);
    Cell cell(Row row, int column) const;
    Storage storage(Row row, int column) const;
    // The column's dictionary while it keeps the column's every cell; nullptr
    // once it has given up and rows keep the column's cells whole.
    const ColumnDictionary* dictionary(int column) const;
    // A cell's number in the dictionary that keeps the column's every cell.
    ColumnDictionary::Id id(Row row, int column) const;
    // The cell's number in its column's dictionary, or none where the row
    // keeps the cell whole (the dictionary gave up before the row came).
    std::optional<ColumnDictionary::Id> keptId(Row row, int column) const { return find(row, column).id; }
    // Asks the processor to fetch the first bytes of a row ahead of reading
    // it: the sort reads rows all over the store.
    void prefetch(Row row) const;

private:
    // Where a row keeps each cell: the rows added while the columns'
    // dictionaries take the same number of bytes share one shape.
    struct Slot {
        std::uint8_t idBytes; // of the cell's number in the dictionary; 0 for a cell kept whole
        std::uint16_t at;     // where that number starts in the row, or which whole cell it is
    };
    // A column whose cells the shape's rows keep as numbers.
    struct KeptColumn {
        std::uint16_t column;
        std::uint8_t idBytes;
        std::uint16_t at;
    };
    struct Shape {
        std::vector<Slot> places; // by column
        std::size_t endsAt = 0;   // where the ends of the whole cells start
        // The same places, as a row is written: the columns kept as numbers,
        // and those kept whole in the order of their cells.
        std::vector<KeptColumn> kept;
        std::vector<std::uint16_t> whole;
    };
    // Where a row keeps one of its cells.
    struct CellPlace {
        std::optional<ColumnDictionary::Id> id; // the cell's number, where its dictionary keeps it
        const char* table = nullptr;            // otherwise the row's table of whole cells' ends,
        std::size_t cells = 0;                  // how many whole cells the row has,
        int index = 0;                          // which of them it is,
        int ends = 0;                           // and how long their ends are
    };
    struct Block {
        char* start;
        std::size_t size;
        std::uint16_t head; // the shape of its rows and the length of their ends
    };
    // The block that rows of one length of ends go into, never a long row's own.
    static constexpr std::size_t noBlock = ~std::size_t(0);
    struct Filling {
        std::size_t block = noBlock;
        std::size_t used = 0; // bytes taken in it
    };
    // A cell that waits for its batch to be looked up in its column's large
    // dictionary; its row holds no number for it until then.
    struct WaitingCell {
        std::size_t hash;
        std::size_t row; // in added_
        int column;
        std::uint16_t idAt;   // where the row keeps the cell's number,
        std::uint8_t idBytes; // in how many bytes
        std::uint32_t at;     // in waitingBytes_
        std::uint32_t size;
        Storage storage;
    };
    // Adds a row; staged, its cells of large dictionaries wait.
    template <bool Staged> Row addRow(const Cell* cells, const Storage* storage);
    void wait(const Cell& cell, Storage storage, const KeptColumn& kept);
    void numberWaiting(std::size_t& next);
    void rebuild(std::size_t& next);
    void addBatch();
    void clearWaiting();
    void addShape();
    char* allocate(std::size_t bytes, std::uint16_t head, Row& row);
    void addBlock(std::size_t size, std::uint16_t head);
    const char* address(Row row) const;
    char* place(Row row);
    CellPlace find(Row row, int column) const;

    int columns_ = 0;
    std::vector<ColumnDictionary> dictionaries_;
    std::vector<Shape> shapes_; // the last is the one new rows take
    // The row being added, by column: each kept cell's number in its
    // dictionary, ColumnDictionary::notKept where the dictionary has just
    // given up, or ColumnDictionary::waits for a cell that waits.
    std::vector<std::uint32_t> ids_;
    std::vector<Storage> texts_; // the storage classes of a row given none
    // The batch: the cells that wait, in the order their rows came, and their
    // bytes.
    std::vector<WaitingCell> waiting_;
    std::vector<char> waitingBytes_;
    std::size_t stagedRows_ = 0;
    std::vector<Row> added_; // staged rows added since the list last took them
    std::vector<Block> blocks_;
    std::array<Filling, 3> filling_; // by the length of ends
};
