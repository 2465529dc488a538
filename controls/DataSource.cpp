/*
 * Stands between one data set and the controls bound to it, handing the data set's calls on to
 * every registered link. The source is itself a link of the data set, so useDataSet() withdraws it
 * from the old one before joining the new, and the destructor withdraws it too.
 */
#include "controls/DataSource.h"

#include "db/Query.h"

#include <algorithm>

DataSource::DataSource(QObject* parent)
    : QObject(parent) {}

DataSource::~DataSource() {
    if (dataSet_)
        dataSet_->removeLink(this);
}

void DataSource::useDataSet(Query* query) {
    if (dataSet_ == query)
        return;
    if (dataSet_)
        dataSet_->removeLink(this);
    dataSet_ = query;
    if (dataSet_)
        dataSet_->addLink(this);
    emit dataSetChanged();
}

bool DataSource::startEditing() {
    if (!dataSet_ || !dataSet_->active())
        return false;
    if (!dataSet_->editing()) {
        if (!autoEdit_)
            return false;
        dataSet_->edit();
    }
    return true;
}

void DataSource::addLink(DataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void DataSource::removeLink(DataLink* link) {
    std::erase(links_, link);
}

void DataSource::updateRecord() {
    // Iterates over a copy, so a link may join or leave during its own call without upsetting the
    // loop.
    const auto links = links_;
    for (DataLink* link : links)
        link->updateRecord();
}

void DataSource::focusField(int column) {
    for (DataLink* link : links_)
        link->focusField(column);
}

void DataSource::loaded(const ComponentResolver& resolve) {
    // A name that resolves to something other than a Query casts to null and leaves the source
    // unbound.
    if (!dataSetName_.isEmpty())
        useDataSet(qobject_cast<Query*>(resolve(dataSetName_)));
}
