#include "db/sqlite/SqliteFault.h"

#include <sqlite3.h>

EngineFault sqliteFault(int extendedCode) {
    // A file replaced under an open connection reads as read-only to the
    // engine; for the user the file they worked on is gone.
    if (extendedCode == SQLITE_READONLY_DBMOVED)
        return EngineFault::Unavailable;
    switch (extendedCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EngineFault::Locked;
    case SQLITE_FULL:
        return EngineFault::DiskFull;
    case SQLITE_READONLY:
        return EngineFault::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return EngineFault::Damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return EngineFault::Unavailable;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return EngineFault::NotPermitted;
    case SQLITE_CONSTRAINT:
        return EngineFault::RuleRefused;
    default:
        return EngineFault::Other;
    }
}
