#pragma once

#include <QLabel>
#include <QPointer>

class Query;

// The register's count of calls, at the left of the main window's status
// bar: how many calls the grid shows of those the search found, that the
// rest are still being read, or that the reading ended early and the grid
// holds only part of them. A screen reader hears each new text.
class RegisterCount : public QLabel {
    Q_OBJECT

public:
    explicit RegisterCount(QWidget* parent = nullptr);
    // Counts the query's rows as they come and go, and follows its reading.
    void follow(Query* query);

    // The line for shown calls of total held, as the query's reading stands.
    static QString lineFor(int shown, int total, const Query& query);

public slots:
    // The grid shows shown of the total calls the query holds.
    void showCounts(int shown, int total);

private:
    void countQueryRows();

    QPointer<Query> query_;
};
