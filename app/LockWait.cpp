#include "app/LockWait.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

void showLockWait() {
    static bool busy = false;
    if (!busy) {
        busy = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // No event is delivered while the statement waits, so this runs once
        // control is back in the event loop: after every wait of the action.
        QTimer::singleShot(0, qApp, [] {
            busy = false;
            QApplication::restoreOverrideCursor();
        });
    }
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window->isVisible())
            window->repaint();
}
