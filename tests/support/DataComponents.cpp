/*
 * Builds the connection, query and data source of a window, which refer to one another by object
 * name only. The names are resolved when loadComponents runs over their parent, so a caller of
 * addDataComponents can still set up the query before that; DataWindow takes both steps at once.
 */
#include "DataComponents.h"

#include "calls/CallRules.h"
#include "controls/DataSource.h"
#include "db/Connection.h"
#include "db/Query.h"

DataComponents addDataComponents(QObject* parent, const QString& sql, bool active) {
    auto* connection = new Connection(parent);
    // The calls' rules, as the program gives them to its windows' connections.
    connection->setRules(std::make_shared<CallRules>());
    connection->setObjectName(QStringLiteral("ADOConnection1"));
    connection->setConnectionString(QStringLiteral("Provider=Ambulog;Data Source=|CallDatabase|"));
    connection->setConnected(true);
    auto* query = new Query(parent);
    query->setObjectName(QStringLiteral("ADOQuery1"));
    query->setConnection(QStringLiteral("ADOConnection1"));
    query->setSql(sql);
    query->setActive(active);
    auto* source = new DataSource(parent);
    source->setObjectName(QStringLiteral("DataSource1"));
    source->setDataSet(QStringLiteral("ADOQuery1"));
    return {connection, query, source};
}

void loadComponents(QObject* root) {
    finishLoading(root, [root](const QString& name) { return root->findChild<QObject*>(name); });
}

// The member owner is declared before parts, so it already exists when the components are created
// under it.
DataWindow::DataWindow(const QString& sql)
    : parts(addDataComponents(&owner, sql)) {
    loadComponents(&owner);
}

void DataWindow::type(const QString& column, const QString& text) const {
    query().setText(query().fieldByName(column).index, text);
}
