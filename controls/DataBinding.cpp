/*
 * Keeps a control's link registered with one data source at a time; bind() and the source's
 * dataSetChanged both end in follow(), which attaches the control afresh.
 */
#include "controls/DataBinding.h"

#include "controls/DataSource.h"
#include "db/Query.h"

DataBinding::DataBinding(QObject* control, DataLink* link, Attach attach)
    : QObject(control)
    , control_(control)
    , link_(link)
    , attach_(std::move(attach)) {}

DataBinding::~DataBinding() {
    if (source_)
        source_->removeLink(link_);
}

Query* DataBinding::dataSet() const {
    return source_ ? source_->dataSet() : nullptr;
}

void DataBinding::bind(const QString& sourceName, const ComponentResolver& resolve) {
    if (source_) {
        source_->removeLink(link_);
        source_->disconnect(this);
    }
    // A name that resolves to no DataSource leaves source_ null, and follow() then attaches
    // nullptr.
    source_ = qobject_cast<DataSource*>(resolve(sourceName));
    if (source_) {
        source_->addLink(link_);
        connect(source_, &DataSource::dataSetChanged, this, &DataBinding::follow);
    }
    follow();
}

void DataBinding::follow() {
    // Removes only connections received by control_, so attach_ must connect with the control as
    // receiver or handlers would pile up.
    if (attached_)
        attached_->disconnect(control_);
    attached_ = dataSet();
    attach_(attached_);
}
