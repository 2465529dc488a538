#pragma once

#include <QString>
#include <memory>

class Connection;
class EngineConnection;
struct sqlite3;

// An engine connection to the data source as a connection of the program
// makes one, with the calls' rules, but nothing seen to at its open.
std::unique_ptr<EngineConnection> openEngine(const QString& dataSource);

// The SQLite handle under an open connection to a file, for watching the
// program's own statements on it.
sqlite3* sqliteHandle(const Connection& connection);
