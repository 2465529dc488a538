/*
 * Opens an engine connection with the calls' rules, and takes the SQLite handle from one; another
 * engine's connection throws std::bad_cast.
 */
#include "EngineHandles.h"

#include "calls/CallRules.h"
#include "db/Connection.h"
#include "db/EngineRegistry.h"
#include "db/sqlite/SqliteConnection.h"

std::unique_ptr<EngineConnection> openEngine(const QString& dataSource) {
    return engineFor(dataSource).open(dataSource, std::make_shared<CallRules>());
}

sqlite3* sqliteHandle(const Connection& connection) {
    return dynamic_cast<const SqliteConnection&>(connection.engine()).handle();
}
