#pragma once

#include <QString>
#include <QtGlobal>

// The floor on a PostgreSQL server: a bare libpq loop that fetches every row
// of "SELECT * FROM Vse" as text and reads every cell, keeping nothing.
struct ServerFloor {
    double seconds = 0;
    qint64 bytes = 0;
};
ServerFloor measureServerFloor(const QString& uri);
