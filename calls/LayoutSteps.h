#pragma once

#include <functional>

class EngineConnection;
class JournalStore;

// The numbered steps that bring a call database made by an older program to
// this program's layout; a SQLite file records the last step it has in its
// user_version (0: made before the steps were numbered). A server runs the
// same steps through make-database --upgrade, whose administrator owns its
// tables, so a connection to a server leaves them to it.

// Whether the file lacks steps that this program would run at its open.
bool layoutOlder(EngineConnection& engine);
// Whether the steps the file lacks add columns, which the windows name.
bool lackedStepsAddColumns(EngineConnection& engine);

// Runs the steps the file lacks, each step's statements and then the
// journal's own (made or repaired as the journal's definitions say), and
// records the last step, all in one transaction, unless another workstation
// did meanwhile; a throw leaves the file as it was. Nothing for a file that
// has every step, or on a server.
void upgradeLayout(EngineConnection& engine, JournalStore& store, const std::function<void()>& journalStep);
