#pragma once

#include "calls/Journal.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <string>
#include <string_view>
#include <vector>

// The change journal as its view shows it, prints it and saves it: the
// entries one filter chose, newest first, each a row of Russian text. Who
// wrote an entry and from where are columns only when some entry knows them.
class JournalReport {
public:
    enum Column { Time, Table, Key, Operation, Changes, User, Client };

    static const QString title;
    static QString heading(int column);

    JournalReport(std::vector<JournalEntry> entries, const JournalFilter& filter, const QDateTime& madeAt);

    const QDateTime& madeAt() const { return madeAt_; }
    // What chose the entries, as the heading says it: "с 01.03.2024 по 07.03.2024, вызов № 5".
    QString selection() const;
    int entryCount() const { return int(entries_.size()); }
    int columnCount() const { return columnCount_; }
    const JournalEntry& entry(int row) const { return entries_[std::size_t(row)]; }
    // A cell as shown, in UTF-8: the time in local time as dd.mm.yyyy hh:mm:ss,
    // the table and the operation in words, the changes from what to what.
    std::string_view text(int row, int column) const { return texts_[std::size_t(row)][std::size_t(column)]; }

private:
    std::vector<JournalEntry> entries_;
    std::vector<std::array<std::string, Client + 1>> texts_;
    JournalFilter filter_;
    QDateTime madeAt_;
    int columnCount_ = Changes + 1;
};

// The filter the view's fields give: each end of the period is a valid date
// or none, and an empty call number means every row of every table. A number
// that is not one throws ConversionError.
JournalFilter journalFilter(QDate from, QDate to, const QString& callNumber);
