#pragma once

#include "db/EngineRegistry.h"

// Database files: a data source that is a path, not a URI, names one.
class SqliteEngine final : public DatabaseEngine {
public:
    bool recognises(const QString& dataSource) const override;
    // Opens the file read-write, or for reading only where the program may
    // not write it; never creates it.
    std::unique_ptr<EngineConnection> open(const QString& path,
                                           std::shared_ptr<DatabaseRules> rules) const override;
};

// Offers the engine to the data layer; the build calls it.
void registerSqliteEngine();
