// A Qt input plugin that plays the user for a program started by a test: once the program's
// main window is up it asks the window to close, as a click on its close box does. Loaded into
// any Qt program with QT_PLUGIN_PATH=<folder holding generic/> and
// QT_QPA_GENERIC_PLUGINS=ambulogcloser; the program itself is not changed. What follows
// the key says what else to do: "ambulogcloser:action=NAME" chooses the main window's
// command of that object name instead of the close box; "ambulogcloser:dismiss" presses OK on
// the first message box the program shows and reports its caption and text;
// "ambulogcloser:rows" reports how many rows the main window's grid shows before closing it.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

class MainWindowCloser : public QObject {
public:
    explicit MainWindowCloser(const QString& how)
        : how_(how) {
        connect(&timer_, &QTimer::timeout, this, &MainWindowCloser::look);
        timer_.start(100);
    }

private:
    // A message box at start-up means the program could not work on its database; the box would
    // wait for a click forever, so its text is reported and the process ends with a failure.
    void look() {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows)
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                std::fprintf(stderr, "the program showed \"%s: %s\"\n", qPrintable(box->windowTitle()),
                             qPrintable(box->text()));
                if (how_ != u"dismiss")
                    std::_Exit(3);
                timer_.stop();
                box->button(QMessageBox::Ok)->click();
                return;
            }
        for (QWidget* window : windows)
            if (qobject_cast<QMainWindow*>(window) && window->isVisible() && window->windowHandle()) {
                timer_.stop();
                if (how_.startsWith(u"action=")) {
                    const QString name = how_.mid(7);
                    auto* action = window->findChild<QAction*>(name);
                    std::fprintf(stderr, "choosing %s\n", qPrintable(name));
                    if (!action)
                        std::_Exit(4);
                    action->trigger();
                    return;
                }
                if (how_ == u"rows") {
                    auto* grid = window->findChild<QAbstractItemView*>();
                    std::fprintf(stderr, "showing %d rows\n", grid ? grid->model()->rowCount() : -1);
                }
                std::fprintf(stderr, "closing \"%s\"\n", qPrintable(window->windowTitle()));
                // Goes through the platform like a window manager's close request.
                window->windowHandle()->close();
                return;
            }
    }

    QString how_;
    QTimer timer_;
};

} // namespace

class CloserPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "closer.json")

public:
    QObject* create(const QString&, const QString& how) override { return new MainWindowCloser(how); }
};

#include "CloserPlugin.moc"
