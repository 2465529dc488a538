/*
 * Keeps one path for the whole process, built in at first use, replaceable afterwards.
 */
#include "db/DatabasePath.h"

#include "db/BuiltDatabase.h"

static QString& path() {
    static QString value = QString::fromUtf8(builtDatabase);
    return value;
}

const QString& callDatabasePath() {
    return path();
}

void setCallDatabasePath(const QString& newPath) {
    path() = newPath;
}
