#include "db/ColumnDictionary.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
constexpr std::size_t maxValues = 0xFFFFFF;
// Values are copied into chunks that grow from a kilobyte to 64 KB, so that a
// reference list of a few rows takes little; a long value gets its own.
constexpr std::size_t firstChunkBytes = 1 << 10;
constexpr std::size_t chunkBytes = 64 << 10;
constexpr std::size_t ownChunkBytes = chunkBytes / 4;
} // namespace

ColumnDictionary::ColumnDictionary()
    : values_{{nullptr, sizeAndStorageOf(0, Storage::Text)}}
    , slots_(64) {}

ColumnDictionary ColumnDictionary::givenUp() {
    ColumnDictionary dictionary;
    dictionary.giveUp();
    return dictionary;
}

ColumnDictionary::~ColumnDictionary() = default;
ColumnDictionary::ColumnDictionary(ColumnDictionary&&) noexcept = default;
ColumnDictionary& ColumnDictionary::operator=(ColumnDictionary&&) noexcept = default;

// A column whose values are nearly all distinct, as a number or a moment
// given to each row, would only hold every value a second time.
bool ColumnDictionary::failsTrial() {
    addedLooked_ = added_;
    valuesLooked_ = values_.size();
    if ((values_.size() - 1) * 64 <= trialValues * 63)
        return false;
    giveUp();
    return true;
}

bool ColumnDictionary::failsReview() {
    const std::size_t taken = added_ - addedLooked_;
    const std::size_t added = values_.size() - valuesLooked_;
    addedLooked_ = added_;
    valuesLooked_ = values_.size();
    if (taken * 4 >= added * 5)
        return false;
    giveUp();
    return true;
}

std::uint32_t ColumnDictionary::addNew(std::string_view bytes, Storage storage, std::size_t hash) {
    const std::size_t values = values_.size();
    if (values >= reviewedFrom && std::has_single_bit(values) && failsReview())
        return notKept;
    if (values > maxValues) {
        giveUp();
        return notKept;
    }
    return insert(bytes, storage, hash);
}

const ColumnDictionary::Slot* ColumnDictionary::candidate(std::size_t hash) const {
    return walk(hash, [tag = tagOf(hash)](const Slot& slot) { return std::uint8_t(slot.idAndTag) == tag; });
}

void ColumnDictionary::prefetchBytes(std::size_t hash) const {
    if (gaveUp_)
        return;
    // Most long values cross from one cache line into the next.
    if (const Slot* slot = candidate(hash)) {
        __builtin_prefetch(slot->bytes);
        if (slot->size() > 1)
            __builtin_prefetch(slot->bytes + slot->size() - 1);
    }
}

ColumnDictionary::Id ColumnDictionary::insert(std::string_view bytes, Storage storage, std::size_t hash) {
    const Id id = Id(values_.size());
    values_.push_back({keep(bytes).data(), sizeAndStorageOf(bytes.size(), storage)});
    if (slotsFull())
        growSlots();
    else
        place(id, hash);
    if (!days_.empty()) {
        if (const std::uint32_t day = dayOf(bytes, storage); day != noDay)
            days_[day] = id;
    } else if (values_.size() == largeValues + 1) {
        numberDays();
    }
    return id;
}

std::uint32_t ColumnDictionary::numberOfDate(std::string_view bytes, Storage storage, bool mayWait) {
    const std::uint32_t day = dayOf(bytes, storage);
    if (day == noDay && mayWait)
        return waits;
    if (!takes())
        return notKept;
    if (day != noDay && days_[day] != noValue)
        return days_[day];
    return numberTaken(bytes, storage, hash(bytes, storage));
}

// A dictionary that has just grown large numbers its dates by their day,
// where most of its values are dates, over their years and twenty more on
// each side; a date outside them is found by its bytes.
void ColumnDictionary::numberDays() {
    constexpr std::uint32_t moreYears = 20;
    constexpr std::uint32_t mostYears = 400;
    std::size_t dates = 0;
    std::uint32_t first = ~std::uint32_t(0);
    std::uint32_t last = 0;
    for (std::size_t id = 1; id < values_.size(); ++id) {
        const Value value = (*this)[Id(id)];
        if (const std::uint32_t date = dateOf(value.bytes, value.storage)) {
            ++dates;
            first = std::min(first, date / 10000);
            last = std::max(last, date / 10000);
        }
    }
    if (2 * dates < values_.size())
        return;
    firstYear_ = first > moreYears ? first - moreYears : 0;
    years_ = std::min(last + moreYears + 1 - firstYear_, mostYears);
    days_.assign(std::size_t(years_) * 12 * 31, noValue);
    for (std::size_t id = 1; id < values_.size(); ++id) {
        const Value value = (*this)[Id(id)];
        if (const std::uint32_t day = dayOf(value.bytes, value.storage); day != noDay)
            days_[day] = Id(id);
    }
}

// Puts the value's number in the first free slot on its hash's way.
void ColumnDictionary::place(Id id, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].idAndTag != 0)
        at = (at + 1) & mask;
    slots_[at] = {values_[id].bytes, values_[id].sizeAndStorage, id << 8 | tagOf(hash)};
}

std::string_view ColumnDictionary::keep(std::string_view bytes) {
    if (bytes.size() > ownChunkBytes) {
        chunks_.insert(chunks_.begin(), std::make_unique_for_overwrite<char[]>(bytes.size()));
        std::memcpy(chunks_.front().get(), bytes.data(), bytes.size());
        return {chunks_.front().get(), bytes.size()};
    }
    if (chunks_.empty() || chunkUsed_ + bytes.size() > chunkSize_) {
        chunkSize_ = std::max({std::min(2 * chunkSize_, chunkBytes), firstChunkBytes, bytes.size()});
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunkSize_));
        chunkUsed_ = 0;
    }
    char* place = chunks_.back().get() + chunkUsed_;
    if (!bytes.empty())
        std::memcpy(place, bytes.data(), bytes.size());
    chunkUsed_ += bytes.size();
    return {place, bytes.size()};
}

void ColumnDictionary::growSlots() {
    slots_.assign(2 * slots_.size(), Slot());
    for (std::size_t id = 1; id < values_.size(); ++id) {
        const Value value = (*this)[Id(id)];
        place(Id(id), hash(value.bytes, value.storage));
    }
}

void ColumnDictionary::giveUp() {
    gaveUp_ = true;
    slots_.assign(1, Slot());
    slots_.shrink_to_fit();
    days_.clear();
    days_.shrink_to_fit();
}
