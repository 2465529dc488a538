#pragma once

#include "controls/BackgroundReading.h"
#include "controls/DataAware.h"
#include "controls/QueryModel.h"

#include <QPointer>
#include <QTableView>

// A grid over a data source: one column per field, the indicator column at
// the left, the selected row being the data set's current record. Read-only
// for the call register; the reference lists edit in place.
class DataGrid : public QTableView, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSourceName WRITE setDataSource)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)

public:
    // How many rows the grid looks at to size its columns when a result opens.
    static constexpr int rowsSampledForWidths = 40;
    static constexpr int widestColumn = 260;

    explicit DataGrid(QWidget* parent = nullptr);

    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool value);

    // Shows only the rows that meet the condition, as the model narrows them.
    // The current record stays current while it is shown; otherwise the first
    // row shown becomes current, as a click on it would make it.
    void narrow(const RowCondition& condition);
    const QueryModel& shownRows() const { return model_; }
    // The query's current row, where the grid shows it; -1 where it does not.
    int shownCurrentRow() const;

    void updateRecord() override;
    void focusField(int column) override;
    // The grid moves only by click and by the movement keys: typed letters never jump to a row.
    void keyboardSearch(const QString&) override {}
    // Scrolls the cell into the part of the grid that its window shows.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    // How many rows the grid shows, of how many the query holds.
    void shownRowsChanged(int shown, int total);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void attach(Query* dataSet) override;
    void followQuery(int row);
    void rowChosen(const QModelIndex& current);
    void reachShownRow();
    void widenNumberColumns();
    void measureNumbers();
    void forgetNumbers();
    void keepColumnWidths();
    void sizeColumns();
    bool untouchedNewRow() const;
    void openFieldEditor();
    int shownHeight() const;
    void reachShownPart();

    QueryModel model_;
    BackgroundReading reading_;
    bool readOnly_ = true;
    bool following_ = false;
    QStringList sizedFor_;              // the fields the column widths belong to
    QList<int> widths_;                 // kept across a reset, which forgets them
    QPersistentModelIndex fieldToOpen_; // a required cell to open once the error box is gone
    // The longest value so far of each whole-number field, over the rows
    // before numbersMeasured_, measured as the rows arrive.
    std::vector<std::size_t> longestNumbers_;
    int numbersMeasured_ = 0;
};
