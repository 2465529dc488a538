#include "calls/CallRules.h"

#include "calls/ConflictWording.h"
#include "calls/FaultWording.h"
#include "calls/JournalSchema.h"
#include "calls/OpeningNotice.h"
#include "db/Connection.h"

namespace {

// A file that may only be read is named first: the journal's own notice
// would otherwise be the first word of it.
void readyCallDatabase(EngineConnection& engine) {
    tellIfReadOnly(engine);
    ensureJournal(engine);
}

} // namespace

void installCallRules() {
    setConflictWording(conflictText);
    setEngineFaultWording(faultText);
    Connection::setOpenedHook(readyCallDatabase);
    setSchemaChangedHook(ensureJournal);
}
