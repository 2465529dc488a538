/*
 * Creates the windows in a fixed order and runs the program; the first one, Form2, becomes the
 * main window. A std::exception leaving any step ends in the failure box and exit code 1.
 */
#include "app/Application.h"
#include "app/StartupFailure.h"
#include "references/Unit3.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication qt(argc, argv);
    // Declared after qt, so its destructor deletes the remaining windows while the QApplication
    // still exists.
    Application application;
    try {
        application.Initialize();
        application.CreateForm(Form2);
        application.CreateForm(Form3);
        application.CreateForm(Form4);
        application.CreateForm(Form5);
        application.CreateForm(Form6);
        application.Run();
    } catch (const std::exception& error) {
        return showStartupFailure(error);
    }
    return 0;
}
