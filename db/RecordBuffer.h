#pragma once

#include "db/Field.h"

#include <vector>

// The record being edited or inserted: the values the user changed, column by
// column, beside the stored row they change. Posting writes them; cancelling
// drops the buffer.
class RecordBuffer {
public:
    // Forgets every change, for a record of the given number of columns.
    void clear(int columns);
    bool modified() const { return modified_; }
    bool changed(int column) const { return changes_[std::size_t(column)].has_value(); }
    // The changed value of a column; only for a changed column.
    const Value& value(int column) const { return *changes_[std::size_t(column)]; }
    Cell cell(int column) const;
    void set(int column, Value value);
    // The user has been told that the stored row changed or went away while
    // these values waited; storing them again now is the user's choice.
    bool conflicted() const { return conflicted_; }
    void markConflicted() { conflicted_ = true; }

private:
    std::vector<std::optional<Value>> changes_; // engaged where the user changed the column
    bool modified_ = false;
    bool conflicted_ = false;
};
