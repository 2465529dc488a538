#include "app/LockWait.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

bool busyCursor = false;

// While the windows work in the middle of a statement, a close (the window
// manager's close box) is refused: closing a window posts or drops its edit.
class RefuseClosing : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

void showLockWait() {
    if (!busyCursor) {
        busyCursor = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // Timers wait while a statement does, so this runs once control is
        // back in the event loop: after every wait of the action.
        QTimer::singleShot(1, qApp, [] {
            busyCursor = false;
            QApplication::restoreOverrideCursor();
        });
        // What the action changed before it began to wait is shown at once.
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows)
            if (window->isVisible())
                window->repaint();
    }
    RefuseClosing refuse;
    qApp->installEventFilter(&refuse);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    qApp->removeEventFilter(&refuse);
}
