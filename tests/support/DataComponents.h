#pragma once

#include <QObject>
#include <QString>

class Connection;
class DataSource;
class Query;

// The three data components a window's definition declares, named and wired
// as it names and wires them: ADOConnection1 on the call database, ADOQuery1
// on it, DataSource1 on the query.
struct DataComponents {
    Connection* connection;
    Query* query;
    DataSource* source;
};

// Creates them under parent. They open when they finish loading
// (loadComponents), unless the query is not marked active.
DataComponents addDataComponents(QObject* parent, const QString& sql, bool active = true);

// Lets every component under root finish loading, finding the names they
// refer to among root's children, as a window does.
void loadComponents(QObject* root);

// A window's data components over the call database, as the program opens
// them, owned by an object of their own.
struct DataWindow {
    explicit DataWindow(const QString& sql = QStringLiteral("SELECT * FROM Vse"));
    Query& query() const { return *parts.query; }
    Connection& connection() const { return *parts.connection; }
    // Types the text into the column of the record being edited, as a control does.
    void type(const QString& column, const QString& text) const;

    QObject owner;
    DataComponents parts;
};
