#pragma once

// Gives the generic data layer what it must know of the call database: how
// its conflicts and the engine's faults read, and the change journal every
// database it opens must have. The program installs them before its windows
// open their queries.
void installCallRules();
