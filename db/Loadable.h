#pragma once

#include <QString>
#include <functional>

class QObject;

// Finds a component by the name a definition gives it: "DataSource1" in the
// same window, "Form2.DataSource1" in another.
using ComponentResolver = std::function<QObject*(const QString& name)>;

// A component that finishes loading once its whole window has been built: it
// resolves the names of the components it refers to, and a connection or
// query that its definition marks active opens now.
class Loadable {
public:
    virtual ~Loadable() = default;
    virtual void loaded(const ComponentResolver& resolve) = 0;
};

// Lets every component under root finish loading, in the order they were
// created, which is the order of the definition.
void finishLoading(QObject* root, const ComponentResolver& resolve);
