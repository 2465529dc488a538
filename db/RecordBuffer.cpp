/*
 * Holds pending values by column; clear sizes the buffer, so it must run before set or cell.
 */
#include "db/RecordBuffer.h"

void RecordBuffer::clear(int columns) {
    changes_.assign(std::size_t(columns), std::nullopt);
    modified_ = false;
    conflicted_ = false;
}

Cell RecordBuffer::cell(int column) const {
    const Value& changed = value(column);
    if (!changed)
        return std::nullopt;
    // The view points into the buffer: setting this column again or clearing invalidates it.
    return std::string_view(changed->constData(), std::size_t(changed->size()));
}

void RecordBuffer::set(int column, Value value) {
    changes_[std::size_t(column)] = std::move(value);
    modified_ = true;
}
