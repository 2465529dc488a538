#pragma once

// Gives the generic data layer what it must know of the call database: how
// its conflicts and the engine's faults read, and what each open must see to:
// a file that may only be read is named to the user, and every database must
// have the change journal, whole, which a file's writes see to again whenever
// another client changed its schema. The program installs them before its windows open
// their queries.
void installCallRules();
