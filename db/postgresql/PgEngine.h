#pragma once

#include "db/EngineRegistry.h"

// PostgreSQL servers: a data source that is a connection URI
// ("postgresql://host/dbname") names a database on one.
class PgEngine final : public DatabaseEngine {
public:
    bool recognises(const QString& dataSource) const override;
    std::unique_ptr<EngineConnection> open(const QString& uri,
                                           std::shared_ptr<DatabaseRules> rules) const override;
};

// Offers the engine to the data layer; the build calls it.
void registerPgEngine();
