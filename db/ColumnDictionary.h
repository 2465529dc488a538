#pragma once

#include "db/Field.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// The distinct values of one column, each kept once, so that a row holds a
// number of one to three bytes in place of a value that many rows repeat: a
// dozen specializations, two values of a sex, the same names, birth dates and
// addresses over and over. A value is its bytes and its storage class
// together, so that an integer 5 and a text '5' are two values.
//
// The dictionary is built as rows arrive and gives up on a column where it
// does not pay: when nearly every value of its first few thousand was new,
// when most of the values since it last doubled were new once it numbers past
// two bytes, or once it holds as many values as three bytes can number.
// Values taken before it gave up stay, for the rows that hold their numbers.
class ColumnDictionary {
public:
    using Id = std::uint32_t;
    // The number of a row's cell that holds no value; values are numbered from 1.
    static constexpr Id noValue = 0;

    struct Value {
        std::string_view bytes;
        Storage storage;
    };

    ColumnDictionary();
    // A dictionary that has given up from the start: it takes no value and
    // numbers only the one for no value.
    static ColumnDictionary givenUp();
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
    // What number gives for a value the dictionary does not keep: one past
    // the largest number.
    static constexpr std::uint32_t notKept = 0x1000000;
    // The value's number, adding the value if it is new; notKept once the
    // dictionary has given up on the column. The hash is the value's own. The
    // answer is a plain number so that it stays in a register: an optional
    // would be put together in memory and read back whole, which the
    // processor cannot forward from its two parts.
    std::uint32_t number(std::string_view bytes, Storage storage, std::size_t hash) {
        if (!takes())
            return notKept;
        return numberTaken(bytes, storage, hash);
    }
    // A large dictionary of dates finds a date it holds by the date alone,
    // without hashing its bytes or comparing them.
    std::uint32_t number(std::string_view bytes, Storage storage) { return lookUp<false>(bytes, storage); }
    // What numberAtOnce gives for a value that waits for its batch.
    static constexpr std::uint32_t waits = notKept + 1;
    // The value's number where the dictionary answers from memory the
    // processor keeps near: any value in a small dictionary, a date in a large
    // one. Any other value waits, and is taken when number() is asked for it
    // with its hash.
    std::uint32_t numberAtOnce(std::string_view bytes, Storage storage) {
        return lookUp<true>(bytes, storage);
    }

    // In a large dictionary a look-up waits on memory twice: for the value's
    // slot and for its bytes. A batch of rows asks for the slots of all its
    // rows and then for the bytes, so that the processor fetches them for the
    // whole batch at once; the second step reads the slots the first fetched.
    // A small dictionary stays in the processor's nearest cache.
    bool large() const { return values_.size() > largeValues; }
    // A dictionary may give up on a value it answers at once while cells of
    // other rows still wait on it: it then keeps one empty slot for this to
    // fetch. The prefetch is asked for without a condition: under one, the
    // compiler left it out.
    void prefetchSlot(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
    void prefetchBytes(std::size_t hash) const;
    bool gaveUp() const { return gaveUp_; }
    // Whether the dictionary has taken enough values to be judged and kept on.
    bool passedTrial() const { return !gaveUp_ && added_ >= trialValues; }
    // A large dictionary numbers the values that wait for their batch after
    // their rows are written, as many as this: a row's number is as long as
    // the numbers those values may take.
    static constexpr std::size_t waitingValues = 64;
    // The bytes a row takes for a number: as few as the largest number needs.
    int idBytes() const {
        const std::size_t most = values_.size() + (large() ? waitingValues : 0);
        return most > 0xFFFF ? 3 : most > 0xFF ? 2 : 1;
    }

    Value operator[](Id id) const {
        const Kept& kept = values_[id];
        return {{kept.bytes, kept.sizeAndStorage & sizeBits}, Storage(kept.sizeAndStorage >> 30)};
    }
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
    // The digits of a text date, YYYY-MM-DD, as one number YYYYMMDD; 0 for
    // any other value. Two texts of the same number are the same bytes.
    static std::uint32_t dateOf(std::string_view bytes, Storage storage) {
        if (storage != Storage::Text || bytes.size() != 10 || bytes[4] != '-' || bytes[7] != '-')
            return 0;
        std::uint32_t date = 0;
        for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9}) {
            const std::uint32_t digit = std::uint32_t(static_cast<unsigned char>(bytes[at])) - '0';
            if (digit > 9)
                return 0;
            date = date * 10 + digit;
        }
        return date;
    }
    // A date's place in days_, by its year, month and day; noDay outside the
    // years days_ spans, and for no date.
    static constexpr std::uint32_t noDay = ~std::uint32_t(0);
    std::uint32_t dayOf(std::uint32_t date) const {
        const std::uint32_t year = date / 10000 - firstYear_;
        const std::uint32_t month = date / 100 % 100 - 1;
        const std::uint32_t day = date % 100 - 1;
        if (year >= years_ || month >= 12 || day >= 31)
            return noDay;
        return (year * 12 + month) * 31 + day;
    }
    std::uint32_t dayOf(std::string_view bytes, Storage storage) const {
        return dayOf(dateOf(bytes, storage));
    }
    // Counts the value in; false once the dictionary has given up.
    bool takes() { return !gaveUp_ && !(++added_ == trialValues && failsTrial()); }
    std::uint32_t numberTaken(std::string_view bytes, Storage storage, std::size_t hash) {
        if (const Id found = find(bytes, storage, hash); found != noValue)
            return found;
        return addNew(bytes, storage, hash);
    }
    template <bool MayWait> std::uint32_t lookUp(std::string_view bytes, Storage storage) {
        if (!days_.empty())
            return numberOfDate(bytes, storage, MayWait);
        if (MayWait && large())
            return waits;
        if (!takes())
            return notKept;
        return numberTaken(bytes, storage, hash(bytes, storage));
    }
    void numberDays();
    // The number of a value the dictionary of dates is asked for: a date by
    // its day, any other value by its bytes, or waits where it may. Kept out
    // of lookUp(), so that the look-up in any other dictionary stays short
    // enough to be inlined.
    std::uint32_t numberOfDate(std::string_view bytes, Storage storage, bool mayWait);

    // After this many values the dictionary looks at how many were new.
    static constexpr std::size_t trialValues = 4096;
    // Past two bytes' numbers a row's number takes three bytes, and a value
    // costs the dictionary its bytes and some fifty more: each time the
    // numbers double from there, the dictionary goes on only where the rows
    // taken since the last look were at least five for each four new values.
    // A column of addresses repeats little in its first hundred thousand
    // rows and a dozen times over in ten million.
    static constexpr std::size_t reviewedFrom = 0x10000;
    // Slots fill to half before they double, for short ways; a table too
    // large for the processor's caches (16 MB and more) waits on memory for
    // its first slot wherever the way ends, and fills to three quarters.
    static constexpr std::size_t largeSlots = std::size_t(1) << 20;
    bool slotsFull() const {
        return slots_.size() >= largeSlots ? 4 * values_.size() > 3 * slots_.size()
                                           : 2 * values_.size() > slots_.size();
    }
    // Open addressing: a slot holds all that a look-up compares but the
    // value's bytes, so that a look-up reads the slot and the bytes and
    // nothing else, in sixteen bytes. An empty slot numbers no value.
    struct Slot {
        const char* bytes = nullptr;
        std::uint32_t sizeAndStorage = 0; // the storage class in the top two bits
        std::uint32_t idAndTag = 0;       // the hash's top byte in the lowest
        Id id() const { return idAndTag >> 8; }
        std::uint32_t size() const { return sizeAndStorage & sizeBits; }
    };
    // A value's size in thirty bits: neither engine gives a value of a gigabyte
    // (SQLite's longest is 10^9 bytes, PostgreSQL's just under 2^30).
    static constexpr std::uint32_t sizeBits = (std::uint32_t(1) << 30) - 1;
    static std::uint32_t sizeAndStorageOf(std::size_t size, Storage storage) {
        return std::uint32_t(size) | std::uint32_t(storage) << 30;
    }
    static std::uint8_t tagOf(std::size_t hash) { return std::uint8_t(hash >> (8 * sizeof(hash) - 8)); }
    // Most values are short: those are compared two words at a time, the
    // last two overlapping the ones before them, in place of a call.
    static bool sameBytes(const char* a, const char* b, std::size_t size) {
        if (size > 64)
            return std::memcmp(a, b, size) == 0;
        if (size >= 16) {
            std::uint64_t differ =
                (word(a + size - 16) ^ word(b + size - 16)) | (word(a + size - 8) ^ word(b + size - 8));
            for (std::size_t at = 0; at + 16 < size; at += 16)
                differ |= (word(a + at) ^ word(b + at)) | (word(a + at + 8) ^ word(b + at + 8));
            return differ == 0;
        }
        if (size >= 8)
            return ((word(a) ^ word(b)) | (word(a + size - 8) ^ word(b + size - 8))) == 0;
        if (size >= 4)
            return halfWord(a) == halfWord(b) && halfWord(a + size - 4) == halfWord(b + size - 4);
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // The first slot on the hash's way that match takes; nullptr where the
    // way reaches an empty slot first.
    template <typename Match> const Slot* walk(std::size_t hash, Match match) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.idAndTag == 0)
                return nullptr;
            if (match(slot))
                return &slot;
        }
    }
    // The value's number, or noValue where the dictionary does not hold it.
    Id find(std::string_view bytes, Storage storage, std::size_t hash) const {
        const Slot* found = walk(
            hash, [&, tag = tagOf(hash), sized = sizeAndStorageOf(bytes.size(), storage)](const Slot& slot) {
                return std::uint8_t(slot.idAndTag) == tag && slot.sizeAndStorage == sized &&
                       sameBytes(slot.bytes, bytes.data(), bytes.size());
            });
        return found ? found->id() : noValue;
    }
    // Gives up on a column whose first values were nearly all new.
    bool failsTrial();
    // Gives up, at each doubling past two bytes' numbers, where most values
    // since the last look were new.
    bool failsReview();
    std::uint32_t addNew(std::string_view bytes, Storage storage, std::size_t hash);
    // The first slot on the hash's way whose value's hash may be the same;
    // nullptr where there is none.
    const Slot* candidate(std::size_t hash) const;
    Id insert(std::string_view bytes, Storage storage, std::size_t hash);
    void place(Id id, std::size_t hash);
    std::string_view keep(std::string_view bytes);
    void growSlots();
    void giveUp();

    // A value as the dictionary keeps it, in sixteen bytes where a Value takes 24.
    struct Kept {
        const char* bytes;
        std::uint32_t sizeAndStorage;
    };
    std::vector<Kept> values_; // by number; the first stands for no value
    std::vector<Slot> slots_;
    // Where the dictionary has grown large and most of its values are dates:
    // the number of each date it holds, by its place, over the years of the
    // dates it held then and a few more; small enough to stay in the
    // processor's near cache.
    std::vector<Id> days_;
    std::uint32_t firstYear_ = 0;
    std::uint32_t years_ = 0;
    std::vector<std::unique_ptr<char[]>> chunks_; // the values' bytes
    std::size_t chunkUsed_ = 0;
    std::size_t chunkSize_ = 0;
    std::size_t added_ = 0; // values taken, repeated ones included
    // What added_ and the number of values were at the last look.
    std::size_t addedLooked_ = 0;
    std::size_t valuesLooked_ = 0;
    bool gaveUp_ = false;
};
