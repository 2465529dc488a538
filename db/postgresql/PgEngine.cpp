/*
 * Claims data sources that start with either PostgreSQL URI scheme, matched in lower case only,
 * and opens a PgConnection for each, once registerPgEngine has registered the engine.
 */
#include "db/postgresql/PgEngine.h"

#include "db/postgresql/PgConnection.h"

bool PgEngine::recognises(const QString& dataSource) const {
    return dataSource.startsWith(QLatin1String("postgresql://")) ||
           dataSource.startsWith(QLatin1String("postgres://"));
}

std::unique_ptr<EngineConnection> PgEngine::open(const QString& uri,
                                                 std::shared_ptr<DatabaseRules> rules) const {
    return std::make_unique<PgConnection>(uri, std::move(rules));
}

void registerPgEngine() {
    registerEngine(std::make_unique<PgEngine>());
}
