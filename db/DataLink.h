#pragma once

// A control bound to a data source: it shows the data set's current record
// and writes what the user typed into it when the record is about to be stored.
class DataLink {
public:
    virtual ~DataLink() = default;
    // Writes typed, not yet written text into the record; throws when the field refuses it.
    virtual void updateRecord() = 0;
    // Puts the input focus where the user types the given column.
    virtual void focusField(int column) = 0;
};
