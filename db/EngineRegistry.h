#pragma once

#include "db/Engine.h"

#include <QString>
#include <memory>

class DatabaseRules;

// One database engine as the data layer knows it: which data sources name
// one of its databases, and how it opens one. Each engine's folder offers
// one; the build registers every engine folder it compiles.
class DatabaseEngine {
public:
    virtual ~DatabaseEngine() = default;
    // Whether the data source (a connection string's "Data Source") names a
    // database of this engine. No two engines recognise the same source.
    virtual bool recognises(const QString& dataSource) const = 0;
    // Opens the database the data source names, its failures worded and its
    // schema's changes seen to by the rules; throws the engine's message when
    // it cannot.
    virtual std::unique_ptr<EngineConnection> open(const QString& dataSource,
                                                   std::shared_ptr<DatabaseRules> rules) const = 0;
};

// Adds an engine to those the data layer asks.
void registerEngine(std::unique_ptr<DatabaseEngine> engine);
// The engine that recognises the data source; throws when none does.
const DatabaseEngine& engineFor(const QString& dataSource);
// Whether the data source begins with a URI's scheme ("postgresql://"),
// rather than being a path.
bool hasUriScheme(const QString& dataSource);
