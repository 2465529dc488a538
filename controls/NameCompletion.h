#pragma once

#include <QAbstractListModel>
#include <QPointer>

class Query;
class QLineEdit;

// The values of one column of a query's rows, read from the query when asked.
class ColumnValues : public QAbstractListModel {
    Q_OBJECT

public:
    ColumnValues(Query* query, int column, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QPointer<Query> query_;
    int column_;
};

// Offers the names of a reference list as completions while the edit is
// typed into: every name holding the typed text, whatever its case. What the
// user types stays free. The names are the list's first text column that the
// database does not fill itself, whatever it is called.
void offerNames(QLineEdit* edit, Query* list);
