#include "calls/CallRules.h"

#include "calls/ConflictWording.h"
#include "calls/JournalSchema.h"
#include "db/Connection.h"

void installCallRules() {
    setConflictWording(conflictText);
    Connection::setOpenedHook(ensureJournal);
}
