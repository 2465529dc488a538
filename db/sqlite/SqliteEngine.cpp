/*
 * Offers SQLite to the engine registry: a data source without a URI scheme counts as a file path,
 * and each open makes a new connection.
 */
#include "db/sqlite/SqliteEngine.h"

#include "db/sqlite/SqliteConnection.h"

bool SqliteEngine::recognises(const QString& dataSource) const {
    return !hasUriScheme(dataSource);
}

std::unique_ptr<EngineConnection> SqliteEngine::open(const QString& path,
                                                     std::shared_ptr<DatabaseRules> rules) const {
    return std::make_unique<SqliteConnection>(path, std::move(rules));
}

void registerSqliteEngine() {
    registerEngine(std::make_unique<SqliteEngine>());
}
