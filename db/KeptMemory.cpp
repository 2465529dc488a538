#include "db/KeptMemory.h"

#include "db/LargeMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {
// One wait for all reads: the data layer runs on the program's one thread.
QPointer<QTimer> wait;

QTimer* waitTimer() {
    if (!wait) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return nullptr;
        wait = new QTimer(application);
        wait->setSingleShot(true);
        wait->setInterval(keptMemoryWait);
        QObject::connect(wait, &QTimer::timeout, [] { releaseKeptMemory(); });
    }
    return wait;
}
} // namespace

void holdKeptMemory() {
    if (wait)
        wait->stop();
}

void releaseKeptMemoryLater() {
    if (QTimer* timer = waitTimer())
        timer->start();
    else
        releaseKeptMemory();
}
