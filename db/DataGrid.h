#pragma once

#include "db/DataLink.h"
#include "db/Loadable.h"
#include "db/QueryModel.h"

#include <QPointer>
#include <QTableView>

class DataSource;
class Query;

// A grid over a data source: one column per field, the indicator column at
// the left, the selected row being the data set's current record. Read-only
// for the call register; the reference lists edit in place.
class DataGrid : public QTableView, public DataLink, public Loadable {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSourceName WRITE setDataSource)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)

public:
    // How many rows the grid looks at to size its columns when a result opens.
    static constexpr int rowsSampledForWidths = 40;
    static constexpr int widestColumn = 260;

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    const QString& dataSourceName() const { return dataSourceName_; }
    void setDataSource(const QString& name) { dataSourceName_ = name; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool value);
    Query* query() const;
    const QueryModel& rows() const { return model_; }

    void updateRecord() override;
    void focusField(int column) override;
    void loaded(const ComponentResolver& resolve) override;

    // The answer the next "Delete record?" question gets without being shown.
    static void setNextDeleteAnswer(bool answer);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followQuery(int row);
    void rowChosen(const QModelIndex& current);
    void keepColumnWidths();
    void sizeColumns();
    bool confirmDelete();
    bool untouchedNewRow() const;

    QString dataSourceName_;
    QPointer<DataSource> source_;
    QueryModel model_;
    bool readOnly_ = true;
    bool following_ = false;
    QStringList sizedFor_; // the fields the column widths belong to
    QList<int> widths_;    // kept across a reset, which forgets them
};
