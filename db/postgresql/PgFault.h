#pragma once

#include "db/Error.h"

// The fault a SQLSTATE of the server reports; none when the server sent none.
EngineFault pgFault(const char* sqlstate);
