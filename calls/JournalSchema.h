#pragma once

class EngineConnection;

// Gives a call database made before the change journal its journal, in one
// transaction, the first time the program opens it. A database the program
// cannot change keeps working without a journal; the user is told once.
void ensureJournal(EngineConnection& engine);
// Whether the database has the journal whole, every trigger as the program
// makes it: one that misses changes cannot tell what others changed.
bool journalWhole(EngineConnection& engine);
