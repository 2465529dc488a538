#pragma once

// Keeps the windows alive while a statement waits for the database: another
// program's lock, a server that is slow to answer, a link that broke. Called
// between the engine's naps, it shows the busy cursor from the first moment
// of the wait until the program is idle again, and lets the windows do what
// needs no user: repaint, follow a resize or a move, answer a screen reader.
// Nothing the user does acts meanwhile: keys and clicks wait until the
// statement is done, a window's close is refused, no timer fires; so nothing
// can reach the database in the middle of a statement.
void showLockWait();
