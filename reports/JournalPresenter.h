#pragma once

#include "calls/Journal.h"
#include "reports/JournalModel.h"

#include <QString>

class Connection;

// The change journal's presenter, apart from the widgets that show it: it
// reads the entries a filter chooses into its model, and puts a row back from
// one of them.
class JournalPresenter {
public:
    explicit JournalPresenter(Connection& connection);

    JournalModel& model() { return model_; }
    const JournalReport& report() const { return model_.report(); }
    // Whether entries have been read yet: the view reads them only when it is first looked at.
    bool read() const { return read_; }

    // Reads the entries the filter chooses, newest first.
    void show(const JournalFilter& filter);
    // Asks the user, puts back what the entry in the row took away, and reads
    // the entries again with the same filter. Returns what the user should be
    // told after it; empty when the user said no.
    QString restore(int row);
    // How many entries are shown: "Записей: 12".
    QString count() const;

private:
    Journal journal_;
    JournalModel model_;
    JournalFilter filter_;
    bool read_ = false;
};
