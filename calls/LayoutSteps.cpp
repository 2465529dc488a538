#include "calls/LayoutSteps.h"

#include "calls/CallTables.h"
#include "db/Engine.h"
#include "db/Error.h"
#include "db/JournalStore.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace {

// The last step the file has; none on a server, which keeps no user_version.
std::optional<int> stepsDone(EngineConnection& engine) {
    const QStringList version = engine.fileFacts(QStringLiteral("PRAGMA user_version"));
    if (version.isEmpty())
        return std::nullopt;
    return version.front().toInt();
}

// A step's statements as the build writes them from the calls'
// description: each ends its last line with ";", and no line but a
// comment's starts with "--".
QStringList stepStatements(int step) {
    QFile file(QStringLiteral(":/calls/sqlite/upgrade-%1.sql").arg(step));
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(
            QStringLiteral("Step %1 of the call database's layout is missing from the program").arg(step));
    QStringList statements;
    QString statement;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("--")))
            continue;
        statement += line + u'\n';
        if (line.endsWith(u';')) {
            statements << statement;
            statement.clear();
        }
    }
    return statements;
}

// A statement's result is described once it has run.
void run(EngineConnection& engine, const QString& statement) {
    engine.prepare(statement)->fields();
}

} // namespace

bool layoutOlder(EngineConnection& engine) {
    const std::optional<int> done = stepsDone(engine);
    return done && *done < callLayoutVersion();
}

bool lackedStepsAddColumns(EngineConnection& engine) {
    const std::optional<int> done = stepsDone(engine);
    if (!done)
        return false;
    // Step 1 adds none: the releases before it made every column of version 1.
    for (const CallTable& table : callTables())
        for (const CallColumn& column : table.columns)
            if (column.since > std::max(*done, 1))
                return true;
    return false;
}

void upgradeLayout(EngineConnection& engine, JournalStore& store, const std::function<void()>& journalStep) {
    if (!layoutOlder(engine))
        return;
    store.transaction([&] {
        // Read again under the write lock: another workstation opening the
        // same file may have run the steps meanwhile.
        const int done = stepsDone(engine).value_or(callLayoutVersion());
        if (done >= callLayoutVersion())
            return;
        for (int step = done + 1; step <= callLayoutVersion(); ++step)
            for (const QString& statement : stepStatements(step))
                run(engine, statement);
        journalStep();
        run(engine, QStringLiteral("PRAGMA user_version = %1").arg(callLayoutVersion()));
    });
}
