#include "db/LargeMemory.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace {
constexpr std::size_t hugePage = 2 << 20;
constexpr std::size_t page = 4096;

std::size_t roundUp(std::size_t bytes, std::size_t to) {
    return (bytes + to - 1) / to * to;
}

// Pieces given back with keepMemory, for mapMemory to hand out again. The data
// layer runs on the program's one thread, as its engine connections do.
struct Kept {
    char* start;
    std::size_t size; // in whole pages
};
std::vector<Kept> kept;

char* mapFresh(std::size_t size) {
    requireRoomToGrow();
    const std::size_t alignment = size >= hugePage ? hugePage : 0;
    void* mapped =
        mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* start = static_cast<char*>(mapped);
    if (alignment) {
        const std::size_t head = roundUp(reinterpret_cast<std::uintptr_t>(start), alignment) -
                                 reinterpret_cast<std::uintptr_t>(start);
        if (head)
            munmap(start, head);
        if (alignment - head)
            munmap(start + head + size, alignment - head);
        start += head;
        madvise(start, size, MADV_HUGEPAGE);
    }
    return start;
}
} // namespace

void requireRoomToGrow() {
    // Address space alone, never touched: it costs no memory.
    void* room = mmap(nullptr, growthRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    munmap(room, growthRoom);
}

char* mapMemory(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    const std::size_t size = roundUp(bytes, page);
    const auto same =
        std::find_if(kept.begin(), kept.end(), [size](const Kept& piece) { return piece.size == size; });
    if (same != kept.end()) {
        char* start = same->start;
        kept.erase(same);
        return start;
    }
    // Kept memory of other sizes goes back to the system first, as much as is
    // mapped anew, so that a piece mapped anew never comes on top of it.
    std::size_t returned = 0;
    while (returned < size && !kept.empty()) {
        munmap(kept.back().start, kept.back().size);
        returned += kept.back().size;
        kept.pop_back();
    }
    return mapFresh(size);
}

void unmapMemory(char* start, std::size_t bytes) {
    if (start)
        munmap(start, roundUp(bytes, page));
}

void releaseKeptMemory() {
    for (const Kept& piece : kept)
        munmap(piece.start, piece.size);
    kept.clear();
}

std::size_t keptMemoryBytes() {
    std::size_t bytes = 0;
    for (const Kept& piece : kept)
        bytes += piece.size;
    return bytes;
}

void keepMemory(char* start, std::size_t bytes) {
    if (!start)
        return;
    const std::size_t size = roundUp(bytes, page);
    madvise(start, size, MADV_FREE);
    kept.push_back({start, size});
}
