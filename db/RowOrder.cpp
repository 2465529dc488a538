#include "db/RowOrder.h"

#include "db/SortKey.h"

#include <algorithm>
#include <charconv>
#include <cstring>

std::vector<RowStore::Row> sortedOrder(const Field& field, const std::vector<RowStore::Row>& rows,
                                       const RowStore& store) {
    const int column = field.index;
    struct Entry {
        const char* key;
        std::uint32_t size;
        bool empty;
        long long number;
        RowStore::Row row;
    };
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    std::vector<char> keys;
    if (field.type == FieldType::Text) {
        std::size_t total = 0;
        for (RowStore::Row row : rows)
            total += store.cell(row, column).value_or(std::string_view()).size();
        keys.resize(total);
    }
    std::size_t offset = 0;
    for (RowStore::Row row : rows) {
        const Cell value = store.cell(row, column);
        Entry entry{nullptr, 0, !value || value->empty(), 0, row};
        if (value) {
            if (field.type == FieldType::Text) {
                writeCollationKey(*value, keys.data() + offset);
                entry.key = keys.data() + offset;
                offset += value->size();
            } else {
                entry.key = value->data();
            }
            entry.size = std::uint32_t(value->size());
            if (field.type == FieldType::Integer)
                std::from_chars(value->data(), value->data() + value->size(), entry.number);
        }
        entries.push_back(entry);
    }
    const bool numeric = field.type == FieldType::Integer;
    std::stable_sort(entries.begin(), entries.end(), [numeric](const Entry& a, const Entry& b) {
        if (a.empty != b.empty)
            return a.empty;
        if (a.empty)
            return false;
        if (numeric)
            return a.number < b.number;
        const int order = std::memcmp(a.key, b.key, std::min(a.size, b.size));
        return order != 0 ? order < 0 : a.size < b.size;
    });
    std::vector<RowStore::Row> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(entry.row);
    return order;
}

const std::vector<RowStore::Row>& RowOrders::of(const Field& field, const std::vector<RowStore::Row>& rows,
                                                const RowStore& store) {
    for (const auto& [column, order] : orders_)
        if (column == field.index)
            return order;
    orders_.emplace_back(field.index, sortedOrder(field, rows, store));
    return orders_.back().second;
}

void RowOrders::clear() {
    orders_.clear();
}
