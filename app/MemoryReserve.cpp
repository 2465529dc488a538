#include "app/MemoryReserve.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <sys/mman.h>

namespace {

// Enough for a box, its font and a few repaints of every window.
constexpr std::size_t reserveBytes = std::size_t(32) << 20;
void* reserve = nullptr;

// Painting gains little from more threads than this, and each costs address space.
constexpr int paintingThreads = 4;
// A painting task is a loop over pixels, far from needing the usual eight megabytes.
constexpr uint paintingThreadStack = 1u << 20;

} // namespace

void holdMemoryReserve() {
    if (reserve)
        return;
    // Address space alone: nothing is written, so it costs no memory, only
    // room under a limit on the address space.
    void* taken = mmap(nullptr, reserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    reserve = taken == MAP_FAILED ? nullptr : taken;
}

void releaseMemoryReserve() {
    if (!reserve)
        return;
    munmap(reserve, reserveBytes);
    reserve = nullptr;
}

void keepPaintingThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::clamp(QThread::idealThreadCount(), 1, paintingThreads);
    pool->setStackSize(paintingThreadStack);
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(-1);
    // Each task waits until every one has begun, so each needs a thread of its own.
    QSemaphore begun;
    QSemaphore go;
    for (int thread = 0; thread < threads; ++thread)
        pool->start([&] {
            begun.release();
            go.acquire();
        });
    begun.acquire(threads);
    // Waiting for the pool to be done would end its threads; the tasks only
    // need to have left the semaphores before these go.
    go.release(threads);
    while (pool->activeThreadCount() > 0)
        QThread::yieldCurrentThread();
}
