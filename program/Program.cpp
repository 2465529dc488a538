/*
 * Creates the windows and runs the application under one handler, so an exception from either is
 * displayed and decides the exit code.
 */
#include "program/Program.h"

#include "app/Application.h"
#include "app/StartupFailure.h"
#include "program/ProgramWindows.h"

#include <QApplication>

int runProgram(int argc, char* argv[]) {
    QApplication qt(argc, argv);
    Application application;
    try {
        createWindowSet(application);
        application.Run();
    } catch (const std::exception& error) {
        return showStartupFailure(error);
    }
    return 0;
}
