#pragma once

// What lets the program tell of memory running out, and go on, once it has.

// Keeps address space in reserve: when an allocation fails, giving it back
// leaves room for the box that says so and for the windows to go on painting.
void holdMemoryReserve();
// Gives the reserve back, for the moment after an allocation failed; the next
// holdMemoryReserve takes it again if it can.
void releaseMemoryReserve();

// Starts, while memory is plentiful, the threads that the toolkit paints
// large areas with, and keeps them for good. The toolkit waits for work it
// hands them, so one it could not start short of memory would leave a window
// hanging in the middle of a paint.
void keepPaintingThreads();
