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
class RowOrders {
public:
    // The rows in the order of the field; worked out now unless it is kept.
    const std::vector<RowStore::Row>& of(const Field& field, const std::vector<RowStore::Row>& rows,
                                         const RowStore& store);
    void clear();

private:
    std::vector<std::pair<int, std::vector<RowStore::Row>>> orders_;
};
