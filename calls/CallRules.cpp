#include "calls/CallRules.h"

#include "calls/ConflictWording.h"
#include "calls/FaultWording.h"
#include "calls/JournalSchema.h"
#include "calls/OpeningNotice.h"
#include "db/Connection.h"

namespace {

// A file that may only be read is named first, then what the file holds
// that the program does not expect: the journal's own notice would otherwise
// be the first word of it.
// Also whenever another client changed the file's schema while the program runs.
void seeToJournal(EngineConnection& engine) {
    if (tellIfUnexpected(engine))
        ensureJournal(engine);
}

void readyCallDatabase(EngineConnection& engine) {
    tellIfReadOnly(engine);
    seeToJournal(engine);
    // The journal's entries of this program's own saves are not news to it.
    engine.keepOwnInserts(QStringLiteral("Zhurnal"));
}

} // namespace

void installCallRules() {
    setConflictWording(conflictText);
    setEngineFaultWording(faultText);
    Connection::setOpenedHook(readyCallDatabase);
    setSchemaChangedHook(seeToJournal);
}
