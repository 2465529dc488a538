#include "db/DatabasePath.h"

static QString& path() {
    static QString value = QString::fromUtf8(AMBULOG_DATABASE);
    return value;
}

const QString& callDatabasePath() {
    return path();
}

void setCallDatabasePath(const QString& newPath) {
    path() = newPath;
}
