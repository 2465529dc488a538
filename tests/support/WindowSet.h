#pragma once

#include "ErrorRecorder.h"
#include "TestDatabase.h"

#include "app/Application.h"
#include "db/DatabasePath.h"

#include <memory>

class QAction;
class QWidget;

// The program's five windows over a test database, created as the program
// creates them, with the error box recording.
class WindowSet {
public:
    // Creates the windows; the database can be filled before by the callback.
    explicit WindowSet(const std::function<void(TestDatabase&)>& fill = {});
    ~WindowSet();

    TestDatabase database;
    ErrorRecorder errors;
    Application application;
};

// Initializes the application and creates the five windows in the program's order.
void createWindows(Application& application);

// Chooses a menu command as the user would, through the action.
void choose(QWidget* window, const char* actionName);
// Clicks a button of a window by its name.
void click(QWidget* window, const char* buttonName);
