// The floor of the register's start on a real display: a bare Qt window, the
// size of the register, that shows the first 50 calls of the same file in a
// table, as plainly as the toolkit does it. Nothing of the program is in it.
//
//   ambulog-floor-window DATABASE

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <sqlite3.h>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Vse LIMIT 50", -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    QTableWidget table(0, columns);
    for (int column = 0; column < columns; ++column)
        table.setHorizontalHeaderItem(
            column, new QTableWidgetItem(QString::fromUtf8(sqlite3_column_name(statement, column))));
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int row = table.rowCount();
        table.insertRow(row);
        for (int column = 0; column < columns; ++column)
            table.setItem(row, column,
                          new QTableWidgetItem(QString::fromUtf8(
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                              sqlite3_column_bytes(statement, column))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    table.resize(959, 482);
    table.show();
    return application.exec();
}
