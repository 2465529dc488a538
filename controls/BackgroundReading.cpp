#include "controls/BackgroundReading.h"

#include "controls/ProgressLog.h"
#include "db/Error.h"
#include "db/Query.h"

#include <QCursor>
#include <QGuiApplication>

BackgroundReading::BackgroundReading(QObject* parent)
    : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &BackgroundReading::readSlice);
}

BackgroundReading::~BackgroundReading() {
    stop();
}

void BackgroundReading::follow(Query* query) {
    if (query_)
        query_->disconnect(this);
    stop();
    query_ = query;
    if (!query_)
        return;
    connect(query_, &Query::readingStarted, this, &BackgroundReading::start);
    connect(query_, &Query::readingFinished, this, &BackgroundReading::finished);
    if (query_->readingRows())
        start();
}

void BackgroundReading::start() {
    if (!busy_) {
        busy_ = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    timer_.start(unpaintedWait);
}

void BackgroundReading::rowsShown() {
    if (timer_.isActive() && timer_.interval() != 0)
        timer_.start(0);
}

// A failure while reading ends the reading: the rows that arrived stay and
// the error box names the fault.
void BackgroundReading::readSlice() {
    if (!query_) {
        stop();
        return;
    }
    timer_.setInterval(0);
    guarded([this] { query_->readMore(std::chrono::steady_clock::now() + slice); });
}

// A reading a search or closing ended did not read every row.
void BackgroundReading::finished(bool lastRowRead) {
    stop();
    if (lastRowRead)
        qCInfo(progressLog, "every row read: %d", query_->recordCount());
}

void BackgroundReading::stop() {
    timer_.stop();
    if (busy_) {
        busy_ = false;
        QGuiApplication::restoreOverrideCursor();
    }
}
