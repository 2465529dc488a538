#pragma once

#include "db/Field.h"
#include "db/RowStore.h"

#include <utility>
#include <vector>

// The rows in ascending order of one field: empty values first, text in
// Russian alphabetical order, numbers by value, dates as dates (their ISO text
// sorts so); rows with equal values keep the order they had.
std::vector<RowStore::Row> sortedOrder(const Field& field, const std::vector<RowStore::Row>& rows,
                                       const RowStore& store);

// The orders already worked out for the rows as they are, by column, so that a
// sort chosen again shows at once. Any change to the stored rows forgets them.
// The order being shown is the query's own: it is kept here only once another
// one replaces it, so that no order is held twice.
class RowOrders {
public:
    // The rows in the order of the field: taken from those kept, or worked out now.
    std::vector<RowStore::Row> take(const Field& field, const std::vector<RowStore::Row>& shown,
                                    const RowStore& store);
    // Keeps the order that was shown, now that the one of the column replaces it.
    void keep(std::vector<RowStore::Row>&& replaced, int column);
    void clear();

private:
    std::vector<std::pair<int, std::vector<RowStore::Row>>> orders_;
    int shown_ = -1; // the column whose order the query shows; -1 for none
};
