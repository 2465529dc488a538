#pragma once

#include <chrono>

// When the memory kept from replaced rows goes back to the system. A search
// closes the register's rows and reads new ones, and the next search often
// follows within seconds; its rows take the same memory again without the
// system clearing it page by page, which in a virtual machine that hands
// freed memory back to its host costs more than reading the rows. Kept
// memory stays until no read has wanted it for keptMemoryWait; the system may
// take its pages back sooner whenever it needs them.
inline constexpr std::chrono::milliseconds keptMemoryWait{10'000};

// A read has started: what is kept stays for its rows until it ends.
void holdKeptMemory();
// No read wants the kept memory now: it goes back once keptMemoryWait has
// passed without another read, or at once without an event loop to wait in.
void releaseKeptMemoryLater();
