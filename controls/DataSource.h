#pragma once

#include "db/DataLink.h"
#include "db/Loadable.h"

#include <QObject>
#include <QPointer>
#include <vector>

class Query;

// Links a query to the data-aware controls bound to it. To the query it is
// one link that stands for all of its controls.
class DataSource : public QObject, public DataLink, public Loadable {
    Q_OBJECT
    Q_PROPERTY(QString dataSet READ dataSetName WRITE setDataSet)
    Q_PROPERTY(bool autoEdit READ autoEdit WRITE setAutoEdit)

public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    const QString& dataSetName() const { return dataSetName_; }
    void setDataSet(const QString& name) { dataSetName_ = name; }
    Query* dataSet() const { return dataSet_; }
    // Binds another data set; the controls bound to this source follow it.
    void useDataSet(Query* query);

    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool value) { autoEdit_ = value; }
    // A keystroke in a bound control: start editing the current record (a new
    // one when there is none). Returns whether the record now takes input.
    bool startEditing();

    void addLink(DataLink* link);
    void removeLink(DataLink* link);
    void updateRecord() override;
    void focusField(int column) override;

    void loaded(const ComponentResolver& resolve) override;

signals:
    void dataSetChanged();

private:
    QString dataSetName_;
    QPointer<Query> dataSet_;
    bool autoEdit_ = true;
    std::vector<DataLink*> links_;
};
