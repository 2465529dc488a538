#pragma once

#include "controls/DataBinding.h"
#include "db/DataLink.h"
#include "db/Loadable.h"

#include <QString>

// What every data-aware control has: the name of the data source its
// definition binds it to, and the binding that follows that source. The
// control says what attaching to a data set means for it.
class DataAware : public DataLink, public Loadable {
public:
    const QString& dataSourceName() const { return dataSourceName_; }
    void setDataSource(const QString& name) { dataSourceName_ = name; }
    DataSource* dataSource() const { return binding_->source(); }
    Query* query() const { return binding_->dataSet(); }

    void loaded(const ComponentResolver& resolve) final { binding_->bind(dataSourceName_, resolve); }

protected:
    explicit DataAware(QObject* control)
        : binding_(new DataBinding(control, this, [this](Query* dataSet) { attach(dataSet); })) {}
    // Connects the control to the data set it now shows (nullptr: none).
    virtual void attach(Query* dataSet) = 0;

private:
    QString dataSourceName_;
    DataBinding* binding_;
};
