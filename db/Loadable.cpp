/*
 * Collects root's descendants at every depth before calling any; root itself is not called.
 */
#include "db/Loadable.h"

#include <QObject>

void finishLoading(QObject* root, const ComponentResolver& resolve) {
    const auto objects = root->findChildren<QObject*>();
    for (QObject* object : objects)
        if (auto* component = dynamic_cast<Loadable*>(object))
            component->loaded(resolve);
}
