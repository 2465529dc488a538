#include "db/LargeMemory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {
constexpr std::size_t hugePage = 2 << 20;
constexpr std::size_t page = 4096;

std::size_t roundUp(std::size_t bytes, std::size_t to) {
    return (bytes + to - 1) / to * to;
}
} // namespace

char* mapMemory(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    const std::size_t size = roundUp(bytes, page);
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

void unmapMemory(char* start, std::size_t bytes) {
    if (start)
        munmap(start, roundUp(bytes, page));
}
