#pragma once

#include "db/Loadable.h"
#include "db/Query.h"

#include <QObject>
#include <QPointer>
#include <functional>

class DataLink;
class DataSource;

// What a data-aware control shares with every other: the data source its
// definition names, the link that lets the source ask it for typed text, and
// following the source onto another data set. The control says what to do
// when it is attached to a data set (nullptr when it has none); the binding
// drops the control's connections to the previous one first.
class DataBinding : public QObject {
    Q_OBJECT

public:
    using Attach = std::function<void(Query* dataSet)>;

    DataBinding(QObject* control, DataLink* link, Attach attach);
    ~DataBinding() override;

    DataSource* source() const { return source_; }
    Query* dataSet() const;

    // Binds to the data source of the given name, once the window is built.
    void bind(const QString& sourceName, const ComponentResolver& resolve);

private:
    void follow();

    QObject* control_;
    DataLink* link_;
    Attach attach_;
    QPointer<DataSource> source_;
    QPointer<Query> attached_;
};
