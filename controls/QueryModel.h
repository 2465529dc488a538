#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <cstddef>

class Query;

// The rows of a query as a table model. Cells are read from the query only
// when a view asks for them, so a million rows cost nothing to show. The
// vertical header is the indicator column: it marks the current record and
// whether it is being edited or inserted.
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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void markRow(int row);

    QPointer<Query> query_;
    bool readOnly_ = true;
    int markedRow_ = -1;
    int changingRows_ = 0;
};
