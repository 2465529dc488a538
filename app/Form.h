#pragma once

#include "db/Loadable.h"

#include <QMainWindow>
#include <QMetaMethod>
#include <QPointer>
#include <functional>
#include <vector>

class QEventLoop;

// A window of the window set: an unowned top-level window built from its
// definition, with the window operations every window offers.
class Form : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int mrNone = 0;
    static constexpr int mrCancel = 2;
    // The screen resolution the definitions' positions and sizes are laid out for.
    static constexpr int layoutDpi = 96;

    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // Makes the window visible, modeless, and brings it to the front.
    void Show();
    // Shows the window modally and returns its modal result once it is closed.
    int ShowModal();
    // Ends a modal showing; the main window ends the program; any other window hides.
    void Close();
    // Makes the window invisible; it keeps its place and size.
    void Hide();

    // The active window, or the window Show has just activated while its
    // activation is still on its way from the window system.
    static QWidget* activeWindow();

    // Set while the program is ending: a modal showing then returns at once, cancelled.
    static void setProgramEnding(bool ending);
    // Closing the main window ends the program: the application names the
    // main window (none: nullptr) and how the program ends.
    static void setMainWindow(Form* form, std::function<void()> endProgram);

    bool isModal() const { return modalLoop_ != nullptr; }
    void setModalResult(int result);
    // Set while a modal showing ends: its loop returns it once the event being handled is done.
    int modalResult() const { return modalResult_; }

    // Finishes what the definition describes: the client size, the click
    // handlers it names, and the loading of each component in definition order.
    void finishLoading(const ComponentResolver& resolve);

protected:
    // Whether Esc closes the window now: where closing it loses nothing.
    virtual bool closesOnEscape() const { return false; }
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void scaleLayout();
    void bindClickHandlers();
    void runClickHandler(const QMetaMethod& handler);
    void openMenusFromKeyboard();
    void keepGrowingControls();
    void growControls();
    void keepWhollyOnScreen();

    QEventLoop* modalLoop_ = nullptr;
    int modalResult_ = mrNone;
    bool placing_ = false; // shown and not yet active: the window manager is placing it

    // A control whose definition says it grows with the window, and its size there.
    struct Growing {
        QPointer<QWidget> control;
        QSize defined;
    };
    std::vector<Growing> growing_;
    QSize definedClient_; // the client area's size in the definition, scaled
};
