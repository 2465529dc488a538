#include "calls/CallRules.h"

#include "calls/ConflictWording.h"
#include "calls/FaultWording.h"
#include "calls/JournalSchema.h"
#include "db/Connection.h"

void installCallRules() {
    setConflictWording(conflictText);
    setEngineFaultWording(faultText);
    Connection::setOpenedHook(ensureJournal);
}
