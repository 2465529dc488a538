#pragma once

#include "db/Field.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The distinct values of one column, each kept once, so that a row holds a
// number of one or two bytes in place of a value that many rows repeat: a
// dozen specializations, two values of a sex, the same names and birth dates
// over and over. A value is its bytes and its storage class together, so that
// an integer 5 and a text '5' are two values.
//
// The dictionary is built as rows arrive and gives up on a column where it
// does not pay: once it holds as many values as two bytes can number, or when
// nearly every value of its first few thousand was new. Values taken before it
// gave up stay, for the rows that hold their numbers.
class ColumnDictionary {
public:
    using Id = std::uint16_t;
    // The number of a row's cell that holds no value; values are numbered from 1.
    static constexpr Id noValue = 0;

    struct Value {
        std::string_view bytes;
        Storage storage;
    };

    ColumnDictionary();
    ~ColumnDictionary();
    ColumnDictionary(ColumnDictionary&&) noexcept;
    ColumnDictionary& operator=(ColumnDictionary&&) noexcept;

    // What a value is looked up by: its bytes and storage class together.
    static std::size_t hash(std::string_view bytes, Storage storage);
    // The value's number, adding the value if it is new; none once the
    // dictionary has given up on the column. The hash is the value's own.
    std::optional<Id> add(std::string_view bytes, Storage storage, std::size_t hash);
    std::optional<Id> add(std::string_view bytes, Storage storage) {
        return add(bytes, storage, hash(bytes, storage));
    }

    // In a large dictionary a look-up waits on memory three times over: for
    // the value's slot, for its entry, and for its bytes. A batch of rows
    // asks for each in turn for all its rows, so that the processor fetches
    // them for the whole batch at once; each step reads what the one before
    // fetched. A small dictionary stays in the processor's nearest cache.
    bool large() const { return values_.size() > largeValues; }
    void prefetchSlot(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
    void prefetchEntry(std::size_t hash) const;
    void prefetchBytes(std::size_t hash) const;
    bool gaveUp() const { return gaveUp_; }
    // The bytes a row takes for a number: one while the numbers fit in a byte.
    int idBytes() const { return values_.size() > 0xFF ? 2 : 1; }

    const Value& operator[](Id id) const { return values_[id]; }
    // How many numbers are given out, the one for no value included.
    std::size_t size() const { return values_.size(); }

private:
    static constexpr std::size_t largeValues = 1024;
    std::optional<Id> find(std::string_view bytes, Storage storage, std::size_t hash) const;
    // The entry of the first value on the hash's way through the slots whose
    // hash may be the same; nullptr where there is none.
    const Value* candidate(std::size_t hash) const;
    Id insert(std::string_view bytes, Storage storage, std::size_t hash);
    void place(Id id, std::size_t hash);
    std::string_view keep(std::string_view bytes);
    void growSlots();
    void giveUp();

    std::vector<Value> values_; // by number; the first stands for no value
    // Open addressing: each slot holds a value's number and above it the
    // high bits of its hash, or zero where empty.
    std::vector<std::uint32_t> slots_;
    std::vector<std::unique_ptr<char[]>> chunks_; // the values' bytes
    std::size_t chunkUsed_ = 0;
    std::size_t chunkSize_ = 0;
    std::size_t added_ = 0; // values taken, repeated ones included
    bool gaveUp_ = false;
};
