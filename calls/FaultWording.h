#pragma once

#include "db/Error.h"

// What the user reads when the database engine fails: what happened, what
// became of the save or delete that was asked, and what to do, followed by
// the engine's own text for the administrator. A fault the program has no
// words of its own for reads as the engine's text alone.
QString faultText(const EngineError& error);
