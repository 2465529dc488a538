#pragma once

#include "db/Field.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // Most values are a few dozen bytes, so the hash takes them sixteen at a
    // time, the last piece read as two words that may overlap, and mixes each
    // piece by one wide multiplication.
    static std::size_t hash(std::string_view bytes, Storage storage) {
        const char* at = bytes.data();
        std::size_t left = bytes.size();
        std::uint64_t mixed = mix(bytes.size() ^ seed, std::uint64_t(storage) ^ seed2);
        for (; left > 16; at += 16, left -= 16)
            mixed = mix(word(at) ^ seed2, word(at + 8) ^ mixed);
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (left >= 8) {
            first = word(at);
            last = word(at + left - 8);
        } else if (left >= 4) {
            first = halfWord(at);
            last = halfWord(at + left - 4);
        } else if (left > 0) {
            first = std::uint64_t(static_cast<unsigned char>(at[0])) << 16 |
                    std::uint64_t(static_cast<unsigned char>(at[left / 2])) << 8 |
                    static_cast<unsigned char>(at[left - 1]);
        }
        return mix(first ^ seed2, last ^ mixed);
    }
    // The value's number, adding the value if it is new; none once the
    // dictionary has given up on the column. The hash is the value's own.
    std::optional<Id> add(std::string_view bytes, Storage storage, std::size_t hash) {
        if (gaveUp_ || (++added_ == trialValues && failsTrial()))
            return std::nullopt;
        if (const Id found = find(bytes, storage, hash); found != noValue)
            return found;
        return addNew(bytes, storage, hash);
    }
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
    static constexpr std::uint64_t seed = 0x9E3779B97F4A7C15u;
    static constexpr std::uint64_t seed2 = 0xE7037ED1A0B428DBu;
    // The two halves of the 128-bit product, folded into one word.
    __extension__ using Product = unsigned __int128;
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
        const Product product = Product(a) * b;
        return std::uint64_t(product) ^ std::uint64_t(product >> 64);
    }
    static std::uint64_t word(const char* at) {
        std::uint64_t value;
        std::memcpy(&value, at, sizeof(value));
        return value;
    }
    static std::uint64_t halfWord(const char* at) {
        std::uint32_t value;
        std::memcpy(&value, at, sizeof(value));
        return value;
    }
    // After this many values the dictionary looks at how many were new.
    static constexpr std::size_t trialValues = 4096;
    static constexpr int idBits = 16;
    static constexpr std::uint32_t idMask = (std::uint32_t(1) << idBits) - 1;
    // What a slot keeps of the hash above the value's number.
    static std::uint32_t hashBits(std::size_t hash) {
        return std::uint32_t(hash >> (8 * sizeof(std::size_t) - idBits)) << idBits;
    }
    // Most values are short: those are compared a word or two at a time, in
    // place of a call.
    static bool sameBytes(std::string_view a, std::string_view b) {
        const std::size_t size = a.size();
        if (size != b.size())
            return false;
        if (size > 16)
            return std::memcmp(a.data(), b.data(), size) == 0;
        if (size >= 8)
            return word(a.data()) == word(b.data()) && word(a.data() + size - 8) == word(b.data() + size - 8);
        if (size >= 4)
            return halfWord(a.data()) == halfWord(b.data()) &&
                   halfWord(a.data() + size - 4) == halfWord(b.data() + size - 4);
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // The value's number, or noValue where the dictionary does not hold it.
    Id find(std::string_view bytes, Storage storage, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t high = hashBits(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0)
                return noValue;
            if ((slot & ~idMask) != high)
                continue;
            const Value& value = values_[slot & idMask];
            if (value.storage == storage && sameBytes(value.bytes, bytes))
                return Id(slot & idMask);
        }
    }
    // Gives up on a column whose first values were nearly all new.
    bool failsTrial();
    std::optional<Id> addNew(std::string_view bytes, Storage storage, std::size_t hash);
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
