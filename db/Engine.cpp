#include "db/Engine.h"

bool ResultReader::addRows(RowStore& store, std::vector<RowStore::Row>& into, int count) {
    bool more = true;
    try {
        for (int i = 0; i < count && (more = stageNextRow(store)); ++i)
            if (store.batchFull())
                store.addStaged(into);
    } catch (...) {
        store.addStaged(into);
        throw;
    }
    store.addStaged(into);
    return more;
}
