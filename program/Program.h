#pragma once

// The whole program: the window set on the call database, until "Выход" or
// the main window's close box. Returns the process's exit code: 0, or 1 after
// the start-up failure display.
int runProgram(int argc, char* argv[]);
