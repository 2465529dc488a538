#pragma once

#include <cstddef>
#include <type_traits>

// Memory for the large buffers of a million rows, straight from the system:
// large pieces sit on huge-page boundaries and ask for huge pages, and all of it
// goes back to the system when freed. The kernel clears fresh memory page by
// page before it is first used, and that work is a large part of reading or
// sorting the rows: a huge page costs it once where small pages cost it 512
// times.
char* mapMemory(std::size_t bytes);
void unmapMemory(char* start, std::size_t bytes);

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
