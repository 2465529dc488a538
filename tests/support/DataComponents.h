#pragma once

#include <QString>

class Connection;
class DataSource;
class Query;
class QObject;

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
