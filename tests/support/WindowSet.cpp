/*
 * Opens the program's windows over a test database and drives them through named actions, buttons
 * and grid rows. The database is filled before the windows are created, and the forms are
 * destroyed while the database member still lives.
 */
#include "WindowSet.h"

#include "program/ProgramWindows.h"

#include "references/Unit3.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTimer>

WindowSet::WindowSet(const std::function<void(TestDatabase&)>& fill, const QString& engine)
    : database(engine) {
    if (fill)
        fill(database);
    createWindowSet(application);
    Form2->show();
    QApplication::setActiveWindow(Form2);
}

WindowSet::~WindowSet() {
    application.destroyForms();
}

// The QVERIFY2 returns from this helper only; the calling test goes on after the failure is
// recorded.
void choose(QWidget* window, const char* actionName) {
    auto* action = window->findChild<QAction*>(QString::fromLatin1(actionName));
    QVERIFY2(action, actionName);
    action->trigger();
}

void click(QWidget* window, const char* buttonName) {
    auto* button = window->findChild<QPushButton*>(QString::fromLatin1(buttonName));
    QVERIFY2(button, buttonName);
    QTest::mouseClick(button, Qt::LeftButton);
}

void clickRegisterRow(int row) {
    QTableView* grid = Form2->DBGrid1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, 2)).center());
}

void whileShownModally(Form* window, const std::function<void()>& steps, QWidget* commandWindow,
                       const char* command) {
    // Queued before the command, because choose() does not return while the window is shown
    // modally; the timer fires inside that showing.
    QTimer::singleShot(0, [window, steps] {
        if (QTest::qWaitForWindowActive(window))
            steps();
        if (window->isModal())
            window->close();
    });
    choose(commandWindow, command);
}
