/*
 * Times one query over a fresh libpq connection, with connecting left outside the measured span. A
 * failed connection ends the whole process with code 1.
 */
#include "ServerFloor.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>

ServerFloor measureServerFloor(const QString& uri) {
    PGconn* connection = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(connection));
        std::exit(1);
    }
    QElapsedTimer clock;
    clock.start();
    // Returns only after the whole result has arrived, so the time includes the transfer.
    PGresult* result = PQexec(connection, "SELECT * FROM Vse");
    ServerFloor floor;
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            PQgetvalue(result, row, column);
            // A null cell adds 0.
            floor.bytes += PQgetlength(result, row, column);
        }
    // Freeing the result belongs to the measured time.
    PQclear(result);
    floor.seconds = clock.nsecsElapsed() / 1e9;
    PQfinish(connection);
    return floor;
}
