/*
 * Keeps the engines and picks the first one that recognises a data source; the first lookup
 * registers the built engines before it searches.
 */
#include "db/EngineRegistry.h"

#include "db/Error.h"

#include <QRegularExpression>
#include <vector>

// Made by the build from its list of engine folders: registers each of them.
void registerBuiltEngines();

namespace {

std::vector<std::unique_ptr<DatabaseEngine>>& registered() {
    static std::vector<std::unique_ptr<DatabaseEngine>> engines;
    return engines;
}

} // namespace

void registerEngine(std::unique_ptr<DatabaseEngine> engine) {
    registered().push_back(std::move(engine));
}

const DatabaseEngine& engineFor(const QString& dataSource) {
    // The static's initialiser runs once, so later lookups add no engine twice. Registration must
    // not call engineFor, which would re-enter it.
    static const bool built = (registerBuiltEngines(), true);
    Q_UNUSED(built);
    for (const std::unique_ptr<DatabaseEngine>& engine : registered())
        if (engine->recognises(dataSource))
            return *engine;
    throw EngineError(QStringLiteral("%1: no database engine opens this data source").arg(dataSource),
                      EngineFault::Unavailable);
}

bool hasUriScheme(const QString& dataSource) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(dataSource).hasMatch();
}
