#include "app/Form.h"

#include "app/InvalidOperation.h"
#include "db/Connection.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMetaMethod>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The window Show has just activated, until the window system reports any
// change of the active window: the activation of a window that is being
// shown arrives a while after the call.
QPointer<QWidget> activating;

// The window whose modal showing began last and has not ended.
Form* innermostModal = nullptr;

// Alt pressed and let go alone selects the first menu of the bar, and the
// arrow keys walk the menus from there, as dispatchers know it from other
// desktops; the toolkit's own style here says no to that.
class MenuKeyStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The walk along the menu bar that F10 starts by opening the first menu.
// The arrow keys that leave an open menu for a command standing on the bar
// itself close the menu, and the keys after it would reach the window's
// focused control: while such a command is chosen, Left and Right go on
// along the bar, Enter or Space runs the command and Esc ends the walk, as
// after Alt. Any other key or a click ends the walk.
class MenuBarWalk : public QObject {
public:
    explicit MenuBarWalk(QMenuBar* bar)
        : QObject(bar)
        , bar_(bar) {}

    void start() {
        if (!walking_)
            qApp->installEventFilter(this);
        walking_ = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            stop();
            return false;
        }
        // An open menu walks itself.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::KeyPress || QApplication::activePopupWidget() || !widget ||
            widget->window() != bar_->window())
            return false;
        QAction* chosen = bar_->activeAction();
        if (!chosen) {
            stop();
            return false;
        }
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
            bar_->setActiveAction(neighbour(chosen, -1));
            return true;
        case Qt::Key_Right:
            bar_->setActiveAction(neighbour(chosen, +1));
            return true;
        case Qt::Key_Down:
            if (chosen->menu())
                bar_->setActiveAction(chosen);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (chosen->menu()) {
                bar_->setActiveAction(chosen);
                return true;
            }
            end();
            chosen->trigger();
            return true;
        case Qt::Key_Escape:
            end();
            return true;
        default:
            end();
            return false;
        }
    }

private:
    // The next command along the bar that can be chosen, going round at either end.
    QAction* neighbour(QAction* from, int step) const {
        const QList<QAction*> actions = bar_->actions();
        qsizetype index = actions.indexOf(from);
        for (qsizetype tried = 0; tried < actions.size(); ++tried) {
            index = (index + step + actions.size()) % actions.size();
            const QAction* action = actions[index];
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                break;
        }
        return actions[index];
    }

    void end() {
        stop();
        bar_->setActiveAction(nullptr);
    }

    void stop() {
        if (walking_)
            qApp->removeEventFilter(this);
        walking_ = false;
    }

    QMenuBar* bar_;
    bool walking_ = false;
};

QStyle* menuKeyStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new MenuKeyStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}
bool programEnding = false;
QPointer<Form> mainWindow;
std::function<void()> endProgram;

void requestActivation(QWidget* window) {
    static const QMetaObject::Connection forget =
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [] { activating = nullptr; });
    window->activateWindow();
    activating = window;
}

} // namespace

void Form::setProgramEnding(bool ending) {
    programEnding = ending;
}

void Form::setMainWindow(Form* form, std::function<void()> end) {
    mainWindow = form;
    endProgram = std::move(end);
}

Form::Form(QWidget* parent)
    : QMainWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

Form::~Form() = default;

void Form::Show() {
    if (isHidden())
        show();
    raise();
    // A disabled window only comes to the front: activated, it would hand the
    // activation straight back to the modal window.
    if (isEnabled())
        requestActivation(this);
}

// The window manager places a window anew each time it is mapped, unless the
// program has given its position. Giving it the place the user left it at
// keeps it there, so that only the first showing uses the default placement.
void Form::Hide() {
    if (isHidden())
        return;
    hide();
    windowHandle()->setGeometry(geometry());
}

QWidget* Form::activeWindow() {
    if (activating && activating->isVisible())
        return activating;
    return QApplication::activeWindow();
}

void Form::setModalResult(int result) {
    modalResult_ = result;
    if (modalLoop_ && result != mrNone)
        modalLoop_->exit();
}

// The toolkit's application modality would block every other window, also a
// window shown modeless from the modal one (a reference list opened from the
// references menu), which has to stay usable beside it. So the windows
// visible now are disabled one by one instead, and a click on one of them
// brings the modal window forward (see event).
int Form::ShowModal() {
    if (isVisible() || !isEnabled() || isModal())
        throw InvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    QPointer<QWidget> active = QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    QList<QPointer<QWidget>> disabled;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible() && window->isEnabled() &&
            window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip) {
            window->setEnabled(false);
            disabled << window;
        }
    }

    QEventLoop loop;
    modalLoop_ = &loop;
    modalResult_ = mrNone;
    Form* const outerModal = std::exchange(innermostModal, this);
    Show();
    if (!programEnding)
        loop.exec();
    if (programEnding)
        modalResult_ = mrCancel;
    const bool stillActive = QApplication::activeWindow() == this;
    modalLoop_ = nullptr;
    innermostModal = outerModal;

    Hide();
    for (const QPointer<QWidget>& window : disabled)
        if (window)
            window->setEnabled(true);
    if (focus)
        focus->setFocus(Qt::ActiveWindowFocusReason);
    if (stillActive && active) {
        active->raise();
        active->activateWindow();
    }
    return modalResult_;
}

void Form::Close() {
    if (isModal()) {
        setModalResult(mrCancel);
        return;
    }
    if (mainWindow == this && endProgram) {
        endProgram();
        return;
    }
    Hide();
}

// The window manager raises and activates a window the user clicks, also a
// disabled one; the modal window then comes forward again, so that it is
// never buried under a window that takes no input.
bool Form::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !isEnabled() && innermostModal && innermostModal != this) {
        innermostModal->raise();
        requestActivation(innermostModal);
    }
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        placing_ = true;
        keepWhollyOnScreen();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
    // A frame put round the window where it stands moves nothing of the
    // window's own; its first paint after that comes all the same.
    case QEvent::Paint:
        if (placing_)
            keepWhollyOnScreen();
        break;
    default:
        break;
    }
    return handled;
}

// The window manager may place a new window partly off the screen (under the
// mouse, or below the last one); the window is then moved as little as puts
// it wholly on the screen it is on, or its top left corner on it where it is
// larger. The frame may come from the window manager after the window is
// active (meanwhile the toolkit may report a frame of no size at all), so the
// placing ends once the window is active and wholly on the screen in a frame
// around it; from then on it stays wherever the user puts it.
void Form::keepWhollyOnScreen() {
    const QScreen* shownOn = screen();
    if (!shownOn || !isVisible())
        return;
    const QRect room = shownOn->availableGeometry();
    const QRect frame = frameGeometry();
    if (room.contains(frame)) {
        if (isActiveWindow() && frame != geometry() && frame.contains(geometry()))
            placing_ = false;
        return;
    }
    const int x = std::max(std::min(frame.left(), room.right() + 1 - frame.width()), room.left());
    const int y = std::max(std::min(frame.top(), room.bottom() + 1 - frame.height()), room.top());
    if (QPoint(x, y) != frame.topLeft())
        move(x, y);
}

// A button that is not a default button leaves Enter to its window; the
// focused button is pressed by Enter as by Space.
void Form::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && closesOnEscape()) {
        guarded([this] { Close(); });
        return;
    }
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && button && button->hasFocus() &&
        !event->isAutoRepeat()) {
        button->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Form::closeEvent(QCloseEvent* event) {
    // The title bar's close button and the system menu's close run Close, which
    // decides for itself whether the window goes.
    event->ignore();
    guarded([this] { Close(); });
}

void Form::finishLoading(const ComponentResolver& resolve) {
    scaleLayout();
    keepGrowingControls();
    openMenusFromKeyboard();
    bindClickHandlers();
    ::finishLoading(this, resolve);
}

// The definitions are laid out for an 8-point font on a 96 dpi screen, where
// its text is 13 pixels high. On a screen where the text comes out taller or
// shorter the whole layout scales with it, as text height follows the dpi.
void Form::scaleLayout() {
    QSize client = property("clientSize").toSize();
    const double factor = logicalDpiY() / double(layoutDpi);
    if (factor > 0 && std::abs(factor - 1.0) > 0.01) {
        const auto scaled = [factor](int value) { return int(std::lround(value * factor)); };
        if (centralWidget()) {
            const auto controls = centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* control : controls) {
                const QRect place = control->geometry();
                control->setGeometry(scaled(place.x()), scaled(place.y()), scaled(place.width()),
                                     scaled(place.height()));
            }
        }
        client = QSize(scaled(client.width()), scaled(client.height()));
    }
    definedClient_ = client;
    if (client.isValid()) {
        const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
        // A status bar takes its room below the client area, not out of it.
        const auto* status = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
        const int statusHeight = status ? status->sizeHint().height() : 0;
        resize(client.width(), client.height() + menuHeight + statusHeight);
    }
}

// A control's "OnClick" names the handler of this window that its click runs.
void Form::bindClickHandlers() {
    const auto objects = findChildren<QObject*>();
    for (QObject* object : objects) {
        const QString handler = object->property("OnClick").toString();
        if (handler.isEmpty())
            continue;
        const int index =
            metaObject()->indexOfSlot(QMetaObject::normalizedSignature(qPrintable(handler + "()")));
        if (index < 0)
            qFatal("%s: no handler %s for %s", qPrintable(objectName()), qPrintable(handler),
                   qPrintable(object->objectName()));
        const QMetaMethod method = metaObject()->method(index);
        const auto run = [this, method] { runClickHandler(method); };
        if (auto* action = qobject_cast<QAction*>(object))
            connect(action, &QAction::triggered, this, run);
        else if (auto* button = qobject_cast<QAbstractButton*>(object))
            connect(button, &QAbstractButton::clicked, this, run);
    }
}

// A click that comes while the windows wait in the middle of work (a screen
// reader's press, during a statement or a sort) waits, as a key does, until
// the work is done: run then, its command would change the rows under it.
void Form::runClickHandler(const QMetaMethod& handler) {
    if (Connection::statementWaiting()) {
        QTimer::singleShot(1, this, [this, handler] { runClickHandler(handler); });
        return;
    }
    guarded([&] { handler.invoke(this, Qt::DirectConnection); });
}

// Alt, pressed and let go alone, selects the first menu of the bar; the arrow
// keys walk the bar and the menus from there, and Enter or Space opens a menu
// or runs a command that stands on the bar itself. F10 opens the first menu
// and walks the same way. No item gets a shortcut of its own.
void Form::openMenusFromKeyboard() {
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar)
        return;
    bar->setStyle(menuKeyStyle());
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    auto* walk = new MenuBarWalk(bar);
    connect(f10, &QShortcut::activated, bar, [bar, walk] {
        if (bar->actions().isEmpty())
            return;
        walk->start();
        bar->setActiveAction(bar->actions().constFirst());
    });
}

// A control whose definition sets "growsWithWindow" keeps its place and
// grows by as much as the user enlarges the window beyond its defined size;
// it never shrinks below its own defined size.
void Form::keepGrowingControls() {
    if (!centralWidget() || !definedClient_.isValid())
        return;
    const auto controls = centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls)
        if (control->property("growsWithWindow").toBool())
            growing_.push_back({control, control->size()});
    if (!growing_.empty())
        centralWidget()->installEventFilter(this);
}

void Form::growControls() {
    const QSize client = centralWidget()->size();
    const QSize extra(std::max(client.width() - definedClient_.width(), 0),
                      std::max(client.height() - definedClient_.height(), 0));
    for (const Growing& each : growing_)
        if (each.control)
            each.control->resize(each.defined + extra);
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        growControls();
    return QMainWindow::eventFilter(watched, event);
}
