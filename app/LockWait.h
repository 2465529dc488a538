#pragma once

// Keeps the windows showing while a statement waits for another program's
// lock: the busy cursor from the first moment of the wait until the program
// is idle again, and every visible window repainted. Nothing else runs in the
// middle of the statement: no event is delivered, so no click or key acts
// before it is done.
void showLockWait();
