#pragma once

// Whether the test process has mounts of its own, in a user namespace, so
// that a test may mount a small or read-only disk where it likes. The
// namespace can only be entered while the process has a single thread, so it
// is entered before main, ahead of the application object and its threads.
extern const bool privateMounts;
