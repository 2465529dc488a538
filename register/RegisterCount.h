#pragma once

#include <QLabel>
#include <QPointer>

class Query;
class QueryModel;

// The register's count of calls, at the left of the main window's status
// bar: how many calls the grid shows of those the search found, that the
// rest are still being read, or that the reading ended early and the grid
// holds only part of them. A screen reader hears each new text.
class RegisterCount : public QLabel {
    Q_OBJECT

public:
    explicit RegisterCount(QWidget* parent = nullptr);
    // Counts the rows the grid's model shows of the query's as they come and
    // go or the find line narrows them, and follows the query's reading.
    void follow(Query* query, const QueryModel* shown);

    // The line for shown calls of total held, as the query's reading stands.
    static QString lineFor(int shown, int total, const Query& query);

public slots:
    // The grid shows shown of the total calls the query holds.
    void showCounts(int shown, int total);

private:
    void countShownRows();

    QPointer<Query> query_;
    QPointer<const QueryModel> shown_;
};
