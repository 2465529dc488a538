#pragma once

#include <QString>

// The call database's absolute path, fixed when the program is built. The
// connection strings of the windows name it as "|CallDatabase|".
const QString& callDatabasePath();

// Tests point the windows at a temporary database; the program never calls this.
void setCallDatabasePath(const QString& path);
