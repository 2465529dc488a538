#include "EngineHandles.h"

#include "db/Connection.h"
#include "db/sqlite/SqliteConnection.h"

sqlite3* sqliteHandle(const Connection& connection) {
    return dynamic_cast<const SqliteConnection&>(connection.engine()).handle();
}
