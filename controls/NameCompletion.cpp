/*
 * Completes a line edit from the live rows of a query: offerNames picks a column and hands the
 * completer a ColumnValues, which keeps no copy of the values and resets whenever the query
 * signals a change to its rows.
 */
#include "controls/NameCompletion.h"

#include "db/Query.h"

#include <QCompleter>
#include <QLineEdit>

ColumnValues::ColumnValues(Query* query, int column, QObject* parent)
    : QAbstractListModel(parent)
    , query_(query)
    , column_(column) {
    // The list is short: any change to its rows shows them all again.
    const auto again = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(query, &Query::reset, this, again);
    connect(query, &Query::rowsAppended, this, again);
    connect(query, &Query::rowInserted, this, again);
    connect(query, &Query::rowRemoved, this, again);
    connect(query, &Query::rowChanged, this, again);
}

int ColumnValues::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent counts 0; a query destroyed or closed also counts
    // 0, leaving the completer no rows to ask for.
    return parent.isValid() || !query_ || !query_->active() ? 0 : query_->recordCount();
}

QVariant ColumnValues::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return query_->displayText(index.row(), column_);
}

void offerNames(QLineEdit* edit, Query* list) {
    if (!list || !list->active())
        return;
    // When no column qualifies, the loop ends without touching the edit, which keeps whatever
    // completer it had.
    for (const Field& field : list->fields()) {
        if (field.type != FieldType::Text || field.readOnly)
            continue;
        // The edit is the parent of both objects, so they are destroyed with it, while the query
        // is not owned here.
        auto* completer = new QCompleter(new ColumnValues(list, field.index, edit), edit);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setFilterMode(Qt::MatchContains);
        edit->setCompleter(completer);
        return;
    }
}
