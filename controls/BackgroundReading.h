#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

class Query;

// Reads the rest of a query's rows between the window's events, one short
// slice at a time, so that the grid shows its first rows at once and answers
// the keyboard and the mouse while the others arrive. The cursor says the
// program is busy until the last row is in.
class BackgroundReading : public QObject {
    Q_OBJECT

public:
    // Long enough to read tens of thousands of rows, short enough that no key
    // or click waits noticeably for the slice to end.
    static constexpr std::chrono::milliseconds slice{30};

    // The first rows are painted before the reading goes on; a grid that is
    // not on screen reads on after this long.
    static constexpr std::chrono::milliseconds unpaintedWait{200};

    explicit BackgroundReading(QObject* parent = nullptr);
    ~BackgroundReading() override;
    void follow(Query* query);
    // The grid has painted the rows it holds.
    void rowsShown();

private:
    void start();
    void readSlice();
    void finished(bool lastRowRead);
    void stop();

    QPointer<Query> query_;
    QTimer timer_;
    bool busy_ = false;
};
