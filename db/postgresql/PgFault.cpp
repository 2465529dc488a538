/*
 * Sorts the server's SQLSTATE codes into the program's faults, by whole code or by the
 * two-character class that begins it.
 */
#include "db/postgresql/PgFault.h"

#include <QByteArray>

EngineFault pgFault(const char* sqlstate) {
    // A null state becomes an empty one, which matches no test and ends as Other.
    const QByteArray state(sqlstate ? sqlstate : "");
    if (state.startsWith("08"))
        return EngineFault::Unreachable;
    if (state == "55P03" || state == "40P01")
        return EngineFault::Locked;
    if (state == "57014")
        return EngineFault::TimedOut;
    if (state == "53100")
        return EngineFault::DiskFull;
    if (state == "25006")
        return EngineFault::ReadOnly;
    if (state == "42501" || state.startsWith("28"))
        return EngineFault::NotPermitted;
    if (state.startsWith("23"))
        return EngineFault::RuleRefused;
    return EngineFault::Other;
}
