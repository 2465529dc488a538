#pragma once

#include "db/Error.h"

// What the user reads when a save or a delete met a call or a reference-list
// entry that another workstation changed or deleted since it was read.
QString conflictText(Conflict conflict);
// What every word of it starts with: the row went on elsewhere.
QString changedElsewhereText();
QString deletedElsewhereText();
