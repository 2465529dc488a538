/*
 * Reads a batch of rows through staging, then adds what was staged, even when a read throws.
 */
#include "db/Engine.h"

bool ResultReader::addRows(RowStore& store, std::vector<RowStore::Row>& into, int count) {
    bool more = true;
    try {
        for (int staged = 0; staged < count && more; ++staged)
            more = stageNextRow(store);
    } catch (...) {
        store.addStaged(into);
        throw;
    }
    store.addStaged(into);
    return more;
}
