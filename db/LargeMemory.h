#pragma once

#include <cstddef>
#include <type_traits>

// Memory for the large buffers of a million rows, straight from the system:
// large pieces sit on huge-page boundaries and ask for huge pages, and all of it
// goes back to the system when unmapped. The kernel clears fresh memory page by
// page before it is first used, and that work is a large part of reading or
// sorting the rows: a huge page costs it once where small pages cost it 512
// times.
//
// A piece given back with keepMemory is handed out again by mapMemory for the
// same size. The system may take its pages back whenever it needs them; until
// it does, they cost nothing to use again. This matters most in a virtual
// machine that hands freed memory back to its host: there a fresh page costs
// twenty times as much to touch the first time as a page used before.
char* mapMemory(std::size_t bytes);
void unmapMemory(char* start, std::size_t bytes);
void keepMemory(char* start, std::size_t bytes);
// Throws std::bad_alloc unless the address space has room to grow by
// growthRoom beyond what is in use now. The rows grow in large pieces; the
// libraries that paint, print and lay out text take theirs in small ones, and
// not all of them survive finding none (the font library does not): so the
// rows stop growing while those still have room. mapMemory asks it for every
// piece it maps anew.
void requireRoomToGrow();
constexpr std::size_t growthRoom = std::size_t(16) << 20;
// Gives the kept pieces back to the system at once; db/KeptMemory.h says when.
void releaseKeptMemory();
// How many bytes are kept for mapMemory to hand out again.
std::size_t keptMemoryBytes();

// An array of plain values in such memory, not initialized.
template <typename T> class LargeArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit LargeArray(std::size_t count)
        : bytes_(count * sizeof(T))
        , start_(reinterpret_cast<T*>(mapMemory(bytes_))) {}
    ~LargeArray() { reset(); }
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;

    T* get() const { return start_; }
    T& operator[](std::size_t index) const { return start_[index]; }
    void reset() {
        unmapMemory(reinterpret_cast<char*>(start_), bytes_);
        start_ = nullptr;
        bytes_ = 0;
    }

private:
    std::size_t bytes_;
    T* start_;
};
