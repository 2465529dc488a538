#pragma once

#include "db/Field.h"

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The fields of a prepared statement's result, with what the tables behind
// its columns say about them: type and size, key, required, filled by the
// database itself.
std::vector<Field> resultFields(sqlite3* db, sqlite3_stmt* statement);
