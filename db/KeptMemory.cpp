#include "db/KeptMemory.h"

#include "db/LargeMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {
// One wait for all reads: the data layer runs on the program's one thread.
std::chrono::milliseconds keptMemoryWait{10'000};
int readsHolding = 0;
QPointer<QTimer> releaseTimer;

QTimer* waitingRelease() {
    if (!releaseTimer) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return nullptr;
        releaseTimer = new QTimer(application);
        releaseTimer->setSingleShot(true);
        // A read that starts stops the wait, so the wait never ends during one.
        QObject::connect(releaseTimer, &QTimer::timeout, &releaseKeptMemory);
        // A release still waiting when the application goes is not dropped.
        QObject::connect(releaseTimer, &QObject::destroyed, &releaseKeptMemory);
    }
    return releaseTimer;
}
} // namespace

void holdKeptMemory() {
    ++readsHolding;
    if (releaseTimer)
        releaseTimer->stop();
}

void endKeptMemoryHold() {
    --readsHolding;
    releaseKeptMemoryLater();
}

void releaseKeptMemoryLater() {
    if (readsHolding > 0)
        return;
    if (QTimer* timer = waitingRelease())
        timer->start(keptMemoryWait);
    else
        releaseKeptMemory();
}

void setKeptMemoryWait(std::chrono::milliseconds wait) {
    keptMemoryWait = wait;
}
