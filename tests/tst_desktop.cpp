#include "WindowSet.h"

#include "references/Unit3.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"
#include "reports/widgets/ReportWindow.h"

#include "app/ErrorBox.h"

#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

// What the window manager does with the windows, seen from the X server: the
// X tools report where it put them and in which order it stacks them.
namespace {

QString x11(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(u' ')),
               process.readAllStandardError().constData());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString windowId(QWidget* window) {
    return QString::number(window->winId());
}

// The client area on the screen, as the X server has it.
QRect placeOnScreen(QWidget* window) {
    const QString info = x11(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId(window)});
    const auto number = [&info](const char* label) {
        static const QString pattern = QStringLiteral("%1:\\s*(-?\\d+)");
        return QRegularExpression(pattern.arg(QLatin1String(label))).match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
            number("Height")};
}

// The program's windows from the bottom of the window manager's stack to its top.
QList<WId> stacking() {
    const QString list =
        x11(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> ids;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (const QRegularExpressionMatch& match : id.globalMatch(list.section(u'#', 1)))
        ids << match.captured().toULongLong(nullptr, 16);
    return ids;
}

bool stackedAbove(QWidget* upper, QWidget* lower) {
    const QList<WId> order = stacking();
    return order.indexOf(upper->winId()) > order.indexOf(lower->winId()) && order.contains(lower->winId());
}

// Moves and sizes a window as the user's dragging does: the window manager
// does it, and the program only hears of it afterwards.
void dragTo(QWidget* window, const QRect& place) {
    const QString id = windowId(window);
    x11(QStringLiteral("xdotool"),
        {QStringLiteral("windowmove"), id, QString::number(place.x()), QString::number(place.y()),
         QStringLiteral("windowsize"), id, QString::number(place.width()), QString::number(place.height())});
}

void clickOnScreen(const QPoint& point) {
    x11(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
         QStringLiteral("click"), QStringLiteral("1")});
}

// Presses keys as the keyboard does: the X server delivers them to the window that has the focus.
void press(const QStringList& keys) {
    for (const QString& key : keys)
        x11(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

// Forty calls, each later one with a greater value in every column that a
// sort orders by, so that the last call stays last whatever the sort; more
// than the grid shows at once, so that the last rows start out of sight.
void fortyCalls(TestDatabase& db) {
    for (int call = 1; call <= 40; ++call) {
        const QString number = QStringLiteral("%1").arg(call, 2, 10, QChar(u'0'));
        db.addCall({{QStringLiteral("Специализация бригады"), QStringLiteral("Бригада ") + number},
                    {QStringLiteral("Адрес"), QStringLiteral("ул. Ленина, д. ") + number},
                    {QStringLiteral("ФИО пациента"), QStringLiteral("Пациент ") + number},
                    {QStringLiteral("Пол"), call <= 20 ? QStringLiteral("Ж") : QStringLiteral("М")},
                    {QStringLiteral("Дата рождения"), QStringLiteral("19%1-01-01").arg(number)}});
    }
}

QStringList registerColumn(const QString& field) {
    const Query& calls = *Form2->ADOQuery1;
    const int column = calls.fieldByName(field).index;
    QStringList values;
    for (int row = 0; row < calls.recordCount(); ++row)
        values << calls.displayText(row, column);
    return values;
}

bool sortedBy(const QString& field) {
    const QStringList values = registerColumn(field);
    return std::is_sorted(values.begin(), values.end());
}

// The current call's row lies wholly inside the window's client area, below the menu bar.
bool currentCallInSight() {
    const DataGrid* grid = Form2->DBGrid1;
    const QModelIndex current = grid->currentIndex();
    if (!current.isValid() || current.row() != Form2->ADOQuery1->currentRow())
        return false;
    const QRect cell = grid->visualRect(current);
    const QPoint top = grid->viewport()->mapTo(Form2->centralWidget(), cell.topLeft());
    return top.y() >= 0 && top.y() + cell.height() <= Form2->centralWidget()->height();
}

// Counts the activations a window receives from the window manager.
class ActivationCounter : public QObject {
public:
    explicit ActivationCounter(QWidget* window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate)
            ++count;
        return false;
    }
};

// The program's own windows are modal by their own rule, not the toolkit's.
bool shownModally(QWidget* window) {
    auto* form = dynamic_cast<Form*>(window);
    return form ? form->isModal() : window->isModal();
}

// Runs the steps once a modal window that the test accepts is active, from
// inside its showing, and closes it if it is still open afterwards, so that a
// failed step reports instead of leaving the test waiting.
class WhenModal {
public:
    WhenModal(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> steps)
        : accepts_(std::move(accepts))
        , steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(50);
    }
    bool ran() const { return ran_; }

private:
    void look() {
        QPointer<QWidget> modal;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && shownModally(window) && accepts_(window))
                modal = window;
        if (!modal)
            return;
        timer_.stop();
        if (QTest::qWaitForWindowActive(modal))
            steps_(modal);
        ran_ = true;
        if (modal && modal->isVisible())
            modal->close();
    }

    std::function<bool(QWidget*)> accepts_;
    std::function<void(QWidget*)> steps_;
    QTimer timer_;
    bool ran_ = false;
};

template <typename Window> bool isA(QWidget* window) {
    return qobject_cast<Window*>(window) != nullptr;
}

// Where Tab stands: the control with the focus and, in a date box, the part
// of the date, which Tab walks through before it leaves the box.
QPair<QWidget*, int> tabPlace() {
    QWidget* focus = QApplication::focusWidget();
    auto* date = qobject_cast<QDateTimeEdit*>(focus);
    return {focus, date ? date->currentSectionIndex() : -1};
}

// Presses the key until the control has the focus, each press waiting for
// the focus to move on; false when it never comes there.
bool pressUntilFocused(const QString& key, QWidget* control) {
    for (int step = 0; step < 30 && QApplication::focusWidget() != control; ++step) {
        const QPair<QWidget*, int> before = tabPlace();
        press({key});
        if (!QTest::qWaitFor([before] { return tabPlace() != before; }))
            return false;
    }
    return QApplication::focusWidget() == control;
}

// The key, as the register shows it, of its current call.
QString currentKey() {
    const Query& calls = *Form2->ADOQuery1;
    return calls.text(calls.fieldByName(QStringLiteral("Код")).index);
}

QString brigadeOf(const TestDatabase& db, const QString& key) {
    return db.value(QStringLiteral("SELECT \"Номер бригады\" FROM Vse WHERE \"Код\" = ?"), {key});
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void windowComesBackWhereTheUserLeftIt_data();
    void windowComesBackWhereTheUserLeftIt();
    void clickOnTheDisabledWindowBringsTheModalWindowForward();
    void menuFromTheKeyboard_data();
    void menuFromTheKeyboard();
    void referencesMenuFromTheKeyboard_data();
    void referencesMenuFromTheKeyboard();
    // Before the exit: a program ended in a test leaves every later modal loop returning at once.
    void reportWindowByKeyboard();
    void registerCommandsByKeyboard_data();
    void registerCommandsByKeyboard();
    void editorButtonsByKeyboard_data();
    void editorButtonsByKeyboard();
    void referenceListButtonsByKeyboard_data();
    void referenceListButtonsByKeyboard();
    void reportCommandsByKeyboard_data();
    void reportCommandsByKeyboard();
    void journalEntryRestoredByKeyboard();
    void exitFromTheKeyboard_data();
    void exitFromTheKeyboard();
    void currentCallStaysInSight_data();
    void currentCallStaysInSight();
    void gridGrowsWithTheWindow();
    void findAndGoToACallByKeyboard();
    void ctrlTabLeavesTheGrids();
    void escClosesAReferenceListThatLosesNothing();
    void windowPlacedOffTheScreenOpensWhollyOnIt();
};

void DesktopTest::windowComesBackWhereTheUserLeftIt_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("the editor closed by Отмена and opened by Добавить вызов") << QStringLiteral("Form4");
    QTest::newRow("a reference list closed by Закрыть and shown again") << QStringLiteral("Form5");
}

void DesktopTest::windowComesBackWhereTheUserLeftIt() {
    QFETCH(QString, window);
    WindowSet windows([](TestDatabase& db) { db.addCalls({QStringLiteral("Линейная")}); });
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    Form* form = window == u"Form4" ? static_cast<Form*>(Form4) : Form5;
    const auto open = [&] {
        if (form == Form4)
            choose(Form2, "Dabav");
        else
            Form5->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    };
    open();
    const QRect placed = placeOnScreen(form);
    const QRect left(placed.x() > 300 ? 40 : 500, placed.y() > 300 ? 30 : 400, placed.width() + 37,
                     placed.height() + 23);
    dragTo(form, left);
    QTRY_COMPARE(placeOnScreen(form), left);
    QTRY_COMPARE(form->geometry(), left);
    click(form, form == Form4 ? "Button2" : "Button4");
    QTRY_VERIFY(form->isHidden());
    open();
    QTRY_COMPARE(placeOnScreen(form), left);
}

// The window manager raises and activates the window the user clicks, also a
// disabled one; the modal window has to come forward again.
void DesktopTest::clickOnTheDisabledWindowBringsTheModalWindowForward() {
    WindowSet windows([](TestDatabase& db) { db.addCalls({QStringLiteral("Линейная")}); });
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    bool checked = false;
    whileShownModally(
        Form4,
        [&] {
            const QRect main = placeOnScreen(Form2);
            dragTo(Form4, QRect(main.center(), Form4->size()));
            QTRY_COMPARE(placeOnScreen(Form4).topLeft(), main.center());
            QVERIFY(stackedAbove(Form4, Form2));
            ActivationCounter activations(Form2);
            clickOnScreen(main.topLeft() + QPoint(30, 40));
            QTRY_VERIFY(activations.count > 0);
            QTRY_VERIFY(QApplication::activeWindow() == Form4 && stackedAbove(Form4, Form2));
            QVERIFY(!Form2->isEnabled() && Form4->isModal());
            // The modal window stays an unowned window of its own.
            QCOMPARE(x11(QStringLiteral("xprop"),
                         {QStringLiteral("-id"), windowId(Form4), QStringLiteral("WM_TRANSIENT_FOR")})
                         .trimmed(),
                     QStringLiteral("WM_TRANSIENT_FOR:  not found."));
            checked = true;
        },
        Form2, "Izmen");
    QVERIFY(checked);
    QTRY_COMPARE(QApplication::activeWindow(), Form2);
}

// Each row: the keys pressed in the register, and the column its rows are
// then sorted by. F10 opens the first menu; Alt only selects it, and Down
// then opens it with its first item chosen.
void DesktopTest::menuFromTheKeyboard_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("sortedBy");
    QTest::newRow("F10, Down, Enter sorts by specialization")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Down"), QStringLiteral("Return")}
        << QStringLiteral("Специализация бригады");
    QTest::newRow("Alt, Down, Down, Enter sorts by address")
        << QStringList{QStringLiteral("alt"), QStringLiteral("Down"), QStringLiteral("Down"),
                       QStringLiteral("Return")}
        << QStringLiteral("Адрес");
    QTest::newRow("F10, Down three times, Enter sorts by the patient's name")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Down"), QStringLiteral("Down"),
                       QStringLiteral("Down"), QStringLiteral("Return")}
        << QStringLiteral("ФИО пациента");
    QTest::newRow("F10, Down four times, Enter sorts by sex")
        << QStringList{QStringLiteral("F10"),  QStringLiteral("Down"), QStringLiteral("Down"),
                       QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}
        << QStringLiteral("Пол");
    QTest::newRow("F10, then Up from the first item walks round to the last: by age")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Up"), QStringLiteral("Return")}
        << QStringLiteral("Дата рождения");
}

void DesktopTest::menuFromTheKeyboard() {
    QFETCH(QStringList, keys);
    QFETCH(QString, sortedBy);
    WindowSet windows([](TestDatabase& db) {
        fortyCalls(db);
        // The first calls the register shows are out of every order.
        db.exec(QStringLiteral("UPDATE Vse SET \"Специализация бригады\" = 'Бригада 99', \"Адрес\" = "
                               "'ул. Ленина, д. 99', \"ФИО пациента\" = 'Пациент 99', \"Пол\" = 'М', "
                               "\"Дата рождения\" = '2000-01-01' WHERE \"Код\" = 1"));
    });
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    QVERIFY(!::sortedBy(sortedBy));
    press(keys);
    QTRY_VERIFY(::sortedBy(sortedBy));
    QVERIFY(windows.errors.texts().isEmpty());
}

// "Справочники" stands on the bar itself, with no list: Alt or F10 and the
// arrow keys reach it and Enter or Space runs it. The references menu window
// it opens has a menu bar of its own, walked the same way. Each row: the keys
// pressed in the register, those pressed then in the references menu window,
// and the command of that window they run: the actions list (N4), or "В
// Главную" (N2), which stands on that bar itself.
void DesktopTest::referencesMenuFromTheKeyboard_data() {
    QTest::addColumn<QStringList>("inRegister");
    QTest::addColumn<QStringList>("inReferences");
    QTest::addColumn<QString>("command");
    const QStringList toList{QStringLiteral("F10"), QStringLiteral("Down"), QStringLiteral("Down"),
                             QStringLiteral("Return")};
    QTest::newRow("Alt, Right, Right, Enter; then F10, Down, Down, Enter opens the actions list")
        << QStringList{QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Right"),
                       QStringLiteral("Return")}
        << toList << QStringLiteral("N4");
    QTest::newRow("F10, Right, Right, Enter; then F10, Down, Down, Enter opens the actions list")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Right"), QStringLiteral("Right"),
                       QStringLiteral("Return")}
        << toList << QStringLiteral("N4");
    QTest::newRow("F10, Right, Right, Enter; then F10, Down, Enter opens the specializations list")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Right"), QStringLiteral("Right"),
                       QStringLiteral("Return")}
        << QStringList{QStringLiteral("F10"), QStringLiteral("Down"), QStringLiteral("Return")}
        << QStringLiteral("N3");
    QTest::newRow("F10, Right, Right, Space; then F10, Right, Enter runs \"В Главную\"")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Right"), QStringLiteral("Right"),
                       QStringLiteral("space")}
        << QStringList{QStringLiteral("F10"), QStringLiteral("Right"), QStringLiteral("Return")}
        << QStringLiteral("N2");
}

void DesktopTest::referencesMenuFromTheKeyboard() {
    QFETCH(QStringList, inRegister);
    QFETCH(QStringList, inReferences);
    QFETCH(QString, command);
    WindowSet windows([](TestDatabase& db) { db.addCalls({QStringLiteral("Линейная")}); });
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    auto* action = Form3->findChild<QAction*>(command);
    QVERIFY(action);
    QSignalSpy ran(action, &QAction::triggered);
    bool done = false;
    // The keys open the window modally, so the steps run inside its showing.
    QTimer whileModal;
    QObject::connect(&whileModal, &QTimer::timeout, [&] {
        if (!Form3->isModal())
            return;
        whileModal.stop();
        if (QTest::qWaitForWindowActive(Form3)) {
            press(inReferences);
            done = QTest::qWaitFor([&] {
                return ran.count() == 1 && (command != u"N4" || Form6->isVisible()) &&
                       (command != u"N3" || Form5->isVisible());
            });
        }
        Form3->close();
    });
    whileModal.start(50);
    press(inRegister);
    QTRY_VERIFY(!whileModal.isActive() && !Form3->isModal());
    QVERIFY(done);
    QVERIFY(windows.errors.texts().isEmpty());
}

// "Выход", the last command on the bar, is reached by walking left from the first.
void DesktopTest::exitFromTheKeyboard_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("Alt, Left, Enter")
        << QStringList{QStringLiteral("alt"), QStringLiteral("Left"), QStringLiteral("Return")};
    QTest::newRow("F10, Left, Enter, leaving the open first menu")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Left"), QStringLiteral("Return")};
    QTest::newRow("F10, Left, Space")
        << QStringList{QStringLiteral("F10"), QStringLiteral("Left"), QStringLiteral("space")};
}

void DesktopTest::exitFromTheKeyboard() {
    QFETCH(QStringList, keys);
    WindowSet windows;
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    press(keys);
    QTRY_VERIFY(windows.application.terminated());
}

// Each row: keys pressed in the register's grid; the current call must then
// be in the part of the grid that the window shows, not in the rows that lie
// below the window's edge.
void DesktopTest::currentCallStaysInSight_data() {
    QTest::addColumn<QStringList>("keys");
    const QStringList toLast{QStringLiteral("ctrl+End")};
    const auto sort = [&toLast](int item) {
        QStringList keys = toLast;
        keys << QStringLiteral("F10");
        for (int down = 0; down < item; ++down)
            keys << QStringLiteral("Down");
        return keys << QStringLiteral("Return");
    };
    QTest::newRow("Ctrl+End shows the last call") << toLast;
    QStringList down{QStringLiteral("ctrl+Home")};
    for (int step = 0; step < 23; ++step)
        down << QStringLiteral("Down");
    QTest::newRow("Down walks into the rows below the window's edge") << down;
    QTest::newRow("Page Down from the first call")
        << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Next")};
    QTest::newRow("the last call, sorted by specialization") << sort(1);
    QTest::newRow("the last call, sorted by address") << sort(2);
    QTest::newRow("the last call, sorted by the patient's name") << sort(3);
    QTest::newRow("the last call, sorted by sex") << sort(4);
    QTest::newRow("the last call, sorted by age") << sort(5);
}

void DesktopTest::currentCallStaysInSight() {
    QFETCH(QStringList, keys);
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    Form2->DBGrid1->setFocus();
    QTRY_VERIFY(Form2->DBGrid1->hasFocus());
    press(keys);
    QTRY_VERIFY(Form2->ADOQuery1->currentRow() > 20);
    QTRY_VERIFY(currentCallInSight());
    QVERIFY(windows.errors.texts().isEmpty());
}

// Enlarged by the user, the register's grid keeps its place and grows with
// the window; made smaller again, it goes back to its defined size.
void DesktopTest::gridGrowsWithTheWindow() {
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    DataGrid* grid = Form2->DBGrid1;
    const QRect defined(-8, 96, 959, 438);
    QCOMPARE(grid->geometry(), defined);
    const QRect window = placeOnScreen(Form2);
    dragTo(Form2, QRect(window.topLeft(), window.size() + QSize(200, 150)));
    QTRY_COMPARE(grid->geometry(), defined.adjusted(0, 0, 200, 150));
    dragTo(Form2, QRect(window.topLeft(), window.size() - QSize(100, 100)));
    QTRY_COMPARE(Form2->size(), window.size() - QSize(100, 100));
    QCOMPARE(grid->geometry(), defined);
}

// Tab keeps moving from cell to cell; Ctrl+F opens the find line, Esc closes
// it and leaves the call found current; Ctrl+G goes to a call by its number.
void DesktopTest::findAndGoToACallByKeyboard() {
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    Form2->DBGrid1->setFocus();
    QTRY_VERIFY(Form2->DBGrid1->hasFocus());
    press({QStringLiteral("Tab")});
    QTRY_COMPARE(Form2->DBGrid1->currentIndex().column(), 1);
    QVERIFY(Form2->DBGrid1->hasFocus());
    press({QStringLiteral("ctrl+f")});
    QTRY_VERIFY(Form2->FindText->hasFocus());
    press({QStringLiteral("0"), QStringLiteral("7")});
    QTRY_COMPARE(Form2->DBGrid1->model()->rowCount(), 1);
    QCOMPARE(Form2->ADOQuery1->currentRow(), 6);
    press({QStringLiteral("Escape")});
    QTRY_VERIFY(Form2->FindBar->isHidden());
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 40);
    QCOMPARE(Form2->ADOQuery1->currentRow(), 6);
    QVERIFY(Form2->DBGrid1->hasFocus());

    press({QStringLiteral("ctrl+g")});
    QTRY_COMPARE(Form2->FindText->text(), QStringLiteral("№ "));
    press({QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("Return")});
    QTRY_VERIFY(Form2->DBGrid1->hasFocus());
    QCOMPARE(Form2->ADOQuery1->currentRow(), 34);
    press({QStringLiteral("ctrl+f"), QStringLiteral("Escape")});
    QTRY_VERIFY(Form2->FindBar->isHidden());
    QTRY_VERIFY(currentCallInSight());
    QCOMPARE(Form2->ADOQuery1->currentRow(), 34);
    QVERIFY(windows.errors.texts().isEmpty());
}

// The next control after the register's grid is Edit4, and the one before it
// the specialization box; the reference list's grid leads on to its buttons.
void DesktopTest::ctrlTabLeavesTheGrids() {
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    Form2->DBGrid1->setFocus();
    QTRY_VERIFY(Form2->DBGrid1->hasFocus());
    press({QStringLiteral("ctrl+Tab")});
    QTRY_VERIFY(Form2->Edit4->hasFocus());
    Form2->DBGrid1->setFocus();
    QTRY_VERIFY(Form2->DBGrid1->hasFocus());
    press({QStringLiteral("ctrl+shift+Tab")});
    QTRY_VERIFY(!Form2->DBGrid1->hasFocus());
    QVERIFY(Form2->DBGrid1->currentIndex().isValid());

    Form5->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form5));
    Form5->DBGrid1->setFocus();
    QTRY_VERIFY(Form5->DBGrid1->hasFocus());
    press({QStringLiteral("ctrl+Tab")});
    QTRY_VERIFY(Form5->Button1->hasFocus());
    press({QStringLiteral("Tab")});
    QTRY_VERIFY(Form5->Button2->hasFocus());
}

void DesktopTest::escClosesAReferenceListThatLosesNothing() {
    WindowSet windows;
    Form6->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form6));
    Form6->DBGrid1->setFocus();
    QTRY_VERIFY(Form6->DBGrid1->hasFocus());
    // A row in progress: Esc leaves the window open, as closing it would keep
    // the row waiting unseen.
    Form6->ADOQuery1->insert();
    QTest::keyClick(Form6->DBGrid1, Qt::Key_Escape);
    QVERIFY(Form6->isVisible());
    Form6->ADOQuery1->cancel();
    press({QStringLiteral("Escape")});
    QTRY_VERIFY(Form6->isHidden());
    QVERIFY(windows.errors.texts().isEmpty());
}

// With no printer the print command says so; Tab reaches the window's
// commands, and Esc closes it.
void DesktopTest::reportWindowByKeyboard() {
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    QStringList focused;
    bool closed = false;
    bool printTold = false;
    QTimer whileModal;
    QObject::connect(&whileModal, &QTimer::timeout, [&] {
        ReportWindow* report = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<ReportWindow*>(window); shown && shown->isModal())
                report = shown;
        if (!report)
            return;
        whileModal.stop();
        if (QTest::qWaitForWindowActive(report)) {
            for (int step = 0; step < 12; ++step) {
                press({QStringLiteral("Tab")});
                QTest::qWait(0);
                if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
                    focused << button->text();
            }
            press({QStringLiteral("ctrl+p")});
            printTold = QTest::qWaitFor([&] { return !windows.errors.texts().isEmpty(); });
            press({QStringLiteral("Escape")});
            closed = QTest::qWaitFor([&] { return report->modalResult() == Form::mrCancel; });
        }
        if (report->isModal())
            report->close();
    });
    whileModal.start(50);
    choose(Form2, "N4");
    QVERIFY(!whileModal.isActive());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(printTold);
    QVERIFY(closed);
    for (const char* command : {"Печать", "Сохранить PDF", "Сохранить CSV", "Список и сводка", "Закрыть"})
        QVERIFY2(focused.contains(QString::fromUtf8(command)), qPrintable(focused.join(u'|')));
    QCOMPARE(windows.errors.texts(),
             QStringList{QStringLiteral("Печать невозможна: в системе не установлен ни один принтер.")});
}

// Each row: the keys pressed in the register, and the command of «Главная
// форма» they run. Alt selects the bar's first title and Right walks along it;
// Down opens a menu with its first item chosen. The sorts, "Справочники" and
// "Выход" have tests of their own above and below. A window the command opens
// is closed again.
void DesktopTest::registerCommandsByKeyboard_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("command");
    const QString alt = QStringLiteral("alt"), right = QStringLiteral("Right"), down = QStringLiteral("Down"),
                  enter = QStringLiteral("Return");
    QTest::newRow("Alt, Right, Down, Enter: Добавить вызов")
        << QStringList{alt, right, down, enter} << QStringLiteral("Dabav");
    QTest::newRow("Alt, Right, Down, Down, Enter: Изменить вызов")
        << QStringList{alt, right, down, down, enter} << QStringLiteral("Izmen");
    QTest::newRow("Alt, Right, Down, Down, Down, Enter: Удалить вызов")
        << QStringList{alt, right, down, down, down, enter} << QStringLiteral("Ydal");
    QTest::newRow("Alt, Right three times, Enter: Отчеты")
        << QStringList{alt, right, right, right, enter} << QStringLiteral("N4");
    QTest::newRow("F10, Right three times, Space: Отчеты")
        << QStringList{QStringLiteral("F10"), right, right, right, QStringLiteral("space")}
        << QStringLiteral("N4");
    QTest::newRow("Ctrl+F: Найти") << QStringList{QStringLiteral("ctrl+f")} << QStringLiteral("FindCalls");
    QTest::newRow("Ctrl+G: Перейти к вызову")
        << QStringList{QStringLiteral("ctrl+g")} << QStringLiteral("GoToCall");
}

void DesktopTest::registerCommandsByKeyboard() {
    QFETCH(QStringList, keys);
    QFETCH(QString, command);
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    auto* action = Form2->findChild<QAction*>(command);
    QVERIFY(action);
    QSignalSpy ran(action, &QAction::triggered);
    WhenModal closing([](QWidget*) { return true; }, [](QWidget*) {});
    press(keys);
    QTRY_COMPARE(ran.count(), 1);
    QTRY_VERIFY(Form2->isEnabled());
    QCOMPARE(windows.database.callCount(), command == u"Ydal" ? 39 : 40);
    QVERIFY(windows.errors.texts().isEmpty());
}

// Each row: the command that opens the editor, the keys typed into its first
// box, the button then reached by Tab and pressed by Space, and the brigade
// number the call then has in the database.
void DesktopTest::editorButtonsByKeyboard_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("stored");
    const QStringList number{QStringLiteral("ctrl+a"), QStringLiteral("4"), QStringLiteral("2")};
    QTest::newRow("Изменить вызов, then Сохранить saves the typed number")
        << QStringLiteral("Izmen") << number << QStringLiteral("Button1") << QStringLiteral("42");
    QTest::newRow("Изменить вызов, then Отмена keeps the call as it was")
        << QStringLiteral("Izmen") << number << QStringLiteral("Button2") << QStringLiteral("7");
    QTest::newRow("Добавить вызов, then Сохранить adds a call with the typed number")
        << QStringLiteral("Dabav") << number << QStringLiteral("Button1") << QStringLiteral("42");
    QTest::newRow("Добавить вызов, then Отмена adds none")
        << QStringLiteral("Dabav") << number << QStringLiteral("Button2") << QString();
}

void DesktopTest::editorButtonsByKeyboard() {
    QFETCH(QString, command);
    QFETCH(QStringList, typed);
    QFETCH(QString, button);
    QFETCH(QString, stored);
    WindowSet windows([](TestDatabase& db) {
        db.addCalls({QStringLiteral("Линейная")});
        db.exec(QStringLiteral("UPDATE Vse SET \"Номер бригады\" = 7"));
    });
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    bool pressed = false;
    const auto steps = [&] {
        QTRY_VERIFY(Form4->DBEdit1->hasFocus());
        press(typed);
        QTRY_COMPARE(Form4->DBEdit1->text(), QStringLiteral("42"));
        auto* target = Form4->findChild<QPushButton*>(button);
        QVERIFY(pressUntilFocused(QStringLiteral("Tab"), target));
        press({QStringLiteral("space")});
        pressed = QTest::qWaitFor([] { return Form4->isHidden() || Form4->modalResult() != Form::mrNone; });
    };
    // "Изменить вызов" shows the editor modally, "Добавить вызов" beside the register.
    if (command == u"Izmen") {
        WhenModal editing(isA<TForm4>, [&](QWidget*) { steps(); });
        choose(Form2, "Izmen");
        QTRY_VERIFY(editing.ran());
    } else {
        choose(Form2, "Dabav");
        QVERIFY(QTest::qWaitForWindowActive(Form4));
        steps();
    }
    QVERIFY(pressed);
    QCOMPARE(windows.errors.texts(), QStringList());
    if (command == u"Izmen") {
        QCOMPARE(brigadeOf(windows.database, QStringLiteral("1")), stored);
        return;
    }
    QCOMPARE(windows.database.callCount(), stored.isEmpty() ? 1 : 2);
    if (!stored.isEmpty())
        QCOMPARE(
            windows.database.value(QStringLiteral("SELECT \"Номер бригады\" FROM Vse WHERE \"Код\" <> 1")),
            stored);
}

// Each row: a reference list, its table, its buttons "Сохранить" and
// "Удалить", and the key that goes from the one to the other. From the grid
// Ctrl+Tab reaches the buttons, and Space presses them: Добавить starts a
// row, Сохранить stores what was typed into it, Удалить removes the current
// row, Закрыть closes the list.
void DesktopTest::referenceListButtonsByKeyboard_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QString>("saveToRemove");
    QTest::newRow("the specializations")
        << QStringLiteral("Form5") << QStringLiteral("Specializaciy") << QStringLiteral("Button2")
        << QStringLiteral("Button3") << QStringLiteral("Tab");
    QTest::newRow("the actions") << QStringLiteral("Form6") << QStringLiteral("Deistviy")
                                 << QStringLiteral("Button3") << QStringLiteral("Button2")
                                 << QStringLiteral("shift+Tab");
}

void DesktopTest::referenceListButtonsByKeyboard() {
    QFETCH(QString, list);
    QFETCH(QString, table);
    QFETCH(QString, save);
    QFETCH(QString, remove);
    QFETCH(QString, saveToRemove);
    WindowSet windows;
    Form* window = list == u"Form5" ? static_cast<Form*>(Form5) : Form6;
    auto* grid = window->findChild<DataGrid*>(QStringLiteral("DBGrid1"));
    auto* rows = window->findChild<Query*>(QStringLiteral("ADOQuery1"));
    const auto button = [window](const QString& name) { return window->findChild<QPushButton*>(name); };
    const QString names = QStringLiteral("SELECT * FROM %1").arg(table);
    const QStringList before = windows.database.rows(names);
    window->Show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());

    press({QStringLiteral("ctrl+Tab")});
    QTRY_VERIFY(button(QStringLiteral("Button1"))->hasFocus());
    press({QStringLiteral("space")});
    QTRY_COMPARE(rows->state(), Query::State::Insert);
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), grid));
    // The new row's name is its second cell, after the number the database gives.
    press({QStringLiteral("Home"), QStringLiteral("Right"), QStringLiteral("N")});
    QTRY_VERIFY(grid->viewport()->isAncestorOf(QApplication::focusWidget()));
    press({QStringLiteral("e"), QStringLiteral("w"), QStringLiteral("Return")});
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    QVERIFY(pressUntilFocused(QStringLiteral("ctrl+Tab"), button(QStringLiteral("Button1"))));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), button(save)));
    press({QStringLiteral("space")});
    QTRY_COMPARE(rows->state(), Query::State::Browse);
    QCOMPARE(windows.database.rows(names).size(), before.size() + 1);
    QVERIFY(windows.database.rows(names).join(u'\n').contains(QStringLiteral("New")));

    QVERIFY(pressUntilFocused(saveToRemove, button(remove)));
    press({QStringLiteral("space")});
    QTRY_COMPARE(windows.database.rows(names), before);

    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), button(QStringLiteral("Button4"))));
    press({QStringLiteral("space")});
    QTRY_VERIFY(window->isHidden());
    QCOMPARE(windows.errors.texts(), QStringList());
}

// Each row: a command of the report window, reached by Tab and pressed by
// Space. The file commands are answered in their file dialog by keys too.
void DesktopTest::reportCommandsByKeyboard_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Печать... says that no printer is there") << QStringLiteral("PrintReport");
    QTest::newRow("Сохранить PDF... writes the file typed") << QStringLiteral("SavePdf");
    QTest::newRow("Сохранить CSV... writes the file typed") << QStringLiteral("SaveCsv");
    QTest::newRow("Только список") << QStringLiteral("ShowJournal");
    QTest::newRow("Только сводка") << QStringLiteral("ShowSummary");
    QTest::newRow("Список и сводка, after another choice") << QStringLiteral("ShowAll");
    QTest::newRow("Закрыть") << QStringLiteral("CloseReport");
}

void DesktopTest::reportCommandsByKeyboard() {
    QFETCH(QString, command);
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    QTemporaryDir folder;
    const QString saved =
        folder.filePath(command == u"SavePdf" ? QStringLiteral("calls.pdf") : QStringLiteral("calls.csv"));
    WhenModal naming(isA<QFileDialog>, [&](QWidget*) {
        press({QStringLiteral("ctrl+a")});
        x11(QStringLiteral("xdotool"), {QStringLiteral("type"), saved});
        press({QStringLiteral("Return")});
        QTRY_VERIFY(!QApplication::activeModalWidget());
    });
    bool done = false;
    WhenModal reporting(isA<ReportWindow>, [&](QWidget* window) {
        auto* report = static_cast<ReportWindow*>(window);
        QAction* action = report->findChild<QAction*>(command);
        QVERIFY(action);
        if (command == u"ShowAll")
            report->ShowSummary->trigger();
        QSignalSpy ran(action, &QAction::triggered);
        QVERIFY(pressUntilFocused(QStringLiteral("Tab"), report->ToolBar1->widgetForAction(action)));
        press({QStringLiteral("space")});
        if (!QTest::qWaitFor([&] { return ran.count() == 1; }))
            return;
        if (command == u"PrintReport")
            done = QTest::qWaitFor([&] { return !windows.errors.texts().isEmpty(); });
        else if (command.startsWith(u"Save"))
            done = QTest::qWaitFor([&] { return QFile::exists(saved); }) && naming.ran();
        else if (command == u"CloseReport")
            done = QTest::qWaitFor([&] { return report->modalResult() == Form::mrCancel; });
        else
            done = action->isChecked();
    });
    choose(Form2, "N4");
    QTRY_VERIFY(reporting.ran());
    QVERIFY(done);
    QCOMPARE(windows.errors.texts(),
             command == u"PrintReport"
                 ? QStringList{QStringLiteral("Печать невозможна: в системе не установлен ни один принтер.")}
                 : QStringList());
    if (command.startsWith(u"Save")) {
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(command == u"SavePdf" ? written.startsWith("%PDF") : written.contains("Пациент 40"));
    }
}

// In the change journal an older entry is chosen by the arrow keys and
// restored by its button; Enter answers the question, and restores.
void DesktopTest::journalEntryRestoredByKeyboard() {
    WindowSet windows(fortyCalls);
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    const QString older = currentKey();
    choose(Form2, "Ydal");
    const QString newer = currentKey();
    choose(Form2, "Ydal");
    QCOMPARE(windows.database.callCount(), 38);
    QString status;
    // Keys go to the active window: each is pressed once the window manager has activated its window.
    WhenModal answering(isA<QMessageBox>, [](QWidget* box) {
        QVERIFY(QTest::qWaitForWindowActive(box));
        // A key pressed before the window manager gives the box the focus is
        // lost, as a person's would be, and pressed again.
        for (int tries = 0; tries < 10 && !box->isHidden(); ++tries) {
            press({QStringLiteral("Return")});
            if (QTest::qWaitFor([&] { return box->isHidden(); }, 1000))
                break;
        }
        QVERIFY(box->isHidden());
    });
    WhenModal reporting(isA<ReportWindow>, [&](QWidget* window) {
        auto* report = static_cast<ReportWindow*>(window);
        QVERIFY(QTest::qWaitForWindowActive(report));
        press({QStringLiteral("ctrl+Tab")});
        QTRY_COMPARE(report->Views->currentWidget(), report->JournalTab);
        QTRY_VERIFY(report->Entries->model()->rowCount() >= 2);
        QVERIFY(pressUntilFocused(QStringLiteral("Tab"), report->Entries));
        QCOMPARE(report->Entries->currentIndex().row(), 0);
        press({QStringLiteral("Down")});
        QTRY_COMPARE(report->Entries->currentIndex().row(), 1);
        QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), report->RestoreEntry));
        // The real question box, so that its own Enter answers it.
        ErrorBox::setRecorderForTests({});
        press({QStringLiteral("space")});
        QTRY_VERIFY(answering.ran() && !brigadeOf(windows.database, older).isEmpty());
        status = report->EntriesStatus->text();
    });
    choose(Form2, "N4");
    QTRY_VERIFY(reporting.ran());
    QVERIFY(answering.ran());
    QVERIFY2(status.startsWith(QStringLiteral("Вызов № %1 восстановлен").arg(older)), qPrintable(status));
    QVERIFY(!brigadeOf(windows.database, older).isEmpty());
    QVERIFY(brigadeOf(windows.database, newer).isEmpty());
}

// Given a place that leaves most of it below and right of the screen's
// edges, a window is moved so that it shows whole.
void DesktopTest::windowPlacedOffTheScreenOpensWhollyOnIt() {
    WindowSet windows;
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    const QRect screen = Form4->screen()->geometry();
    Form4->move(screen.right() - 100, screen.bottom() - 100);
    Form4->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    QTRY_VERIFY2(screen.contains(Form4->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(Form4->frameGeometry().x())
                                .arg(Form4->frameGeometry().y())
                                .arg(Form4->frameGeometry().width())
                                .arg(Form4->frameGeometry().height())));
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
