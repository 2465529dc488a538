#pragma once

#include "db/Error.h"

// The fault an extended result code of SQLite reports.
EngineFault sqliteFault(int extendedCode);
