#pragma once

#include "db/RowFilter.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <cstddef>
#include <vector>

class Query;

// The rows of a query as a table model. Cells are read from the query only
// when a view asks for them, so a million rows cost nothing to show. The
// vertical header is the indicator column: it marks the current record and
// whether it is being edited or inserted.
//
// Narrowed, the model shows only the query's rows that meet a condition, in
// the query's order, and the record being inserted whatever it holds; the
// query keeps every row. Rows are then numbered as shown: queryRow() and
// shownRow() turn one number into the other.
class QueryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr const char* currentMark = "▶";
    static constexpr const char* editMark = "I";
    static constexpr const char* insertMark = "*";
    // The most of a value that a cell shows: wider than a column across a
    // whole screen, and short enough that eliding it costs nothing a paint
    // would notice.
    static constexpr std::size_t shownBytes = 1024;

    explicit QueryModel(QObject* parent = nullptr);
    void setQuery(Query* query);
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // True while rows come and go: a view's current index moves then on its own account.
    bool changingRows() const { return changingRows_ > 0; }

    // Shows the rows that meet the condition; one that narrows nothing shows every row.
    void narrow(const RowCondition& condition);
    bool narrowed() const { return narrowed_; }
    const RowCondition& condition() const { return condition_; }
    // The query's row shown in the given place, and the place where a row of
    // the query is shown: -1 where it is not.
    int queryRow(int shownRow) const;
    int shownRow(int queryRow) const;
    // The query's rows shown, in their order; null while every row is shown.
    const std::vector<int>* shownRows() const { return narrowed_ ? &shown_ : nullptr; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // The rows shown came or went, or another condition chose them.
    void shownRowsChanged();

private:
    void markRow(int row);
    std::vector<int> meetingCondition(const RowCondition& condition, bool amongShown,
                                      WhileLooking meanwhile = WhileLooking::Block) const;
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);

    QPointer<Query> query_;
    bool readOnly_ = true;
    int markedRow_ = -1;
    int changingRows_ = 0;
    bool narrowed_ = false;
    RowCondition condition_;
    std::vector<int> shown_; // ascending rows of the query, while narrowed
    int appendedFrom_ = -1;  // the first of the rows being appended to the query
    int removedAt_ = -1;     // where the row being removed was shown; -1 where it was not
};
