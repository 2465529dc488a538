#pragma once

class Connection;
struct sqlite3;

// The SQLite handle under an open connection to a file, for watching the
// program's own statements on it.
sqlite3* sqliteHandle(const Connection& connection);
