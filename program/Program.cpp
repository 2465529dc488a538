#include "app/Program.h"

#include "app/Application.h"
#include "app/ProgramWindows.h"
#include "app/StartupFailure.h"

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
