#pragma once

#include <chrono>

// When the memory kept from replaced rows goes back to the system. A search
// closes the register's rows and reads new ones, and the next search often
// follows within seconds; its rows take the same memory again without the
// system clearing it page by page, which in a virtual machine that hands
// freed memory back to its host costs more than reading the rows. Kept
// memory stays while any read is in progress and until none has wanted it
// for a while (ten seconds); the system may take its pages back sooner
// whenever it needs them.

// A read has started: what is kept stays, for its rows, until it ends.
void holdKeptMemory();
// The read that held the kept memory has ended, or its query has gone.
void endKeptMemoryHold();
// No read of this query wants the kept memory now: it goes back once the
// wait has passed with no read in progress, or at once without a
// QCoreApplication to wait in.
void releaseKeptMemoryLater();
// How long kept memory waits for a next read.
void setKeptMemoryWait(std::chrono::milliseconds wait);
