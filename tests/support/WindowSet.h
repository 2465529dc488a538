#pragma once

#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "app/Application.h"
#include "db/DatabasePath.h"

#include <functional>
#include <memory>

class QAction;
class QWidget;

// The program's five windows over a test database, created as the program
// creates them, with the error box recording.
class WindowSet {
public:
    // Creates the windows over a database on the engine; the database can be
    // filled before by the callback.
    explicit WindowSet(const std::function<void(TestDatabase&)>& fill = {},
                       const QString& engine = sqliteEngine);
    ~WindowSet();

    TestDatabase database;
    ErrorRecorder errors;
    Application application;
};

// Chooses a menu command as the user would, through the action.
void choose(QWidget* window, const char* actionName);
// Clicks a button of a window by its name.
void click(QWidget* window, const char* buttonName);
// Clicks a row of the register's grid, as the user chooses a call.
void clickRegisterRow(int row);
// Runs the steps while the window is shown modally, once it is active, then
// chooses the command that shows it. A failed check returns from the steps
// early. A window still modal afterwards is closed by its close box, which
// ends the showing, so that the test reports instead of hanging.
void whileShownModally(Form* window, const std::function<void()>& steps, QWidget* commandWindow,
                       const char* command);
