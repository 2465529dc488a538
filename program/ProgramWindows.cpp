/*
 * Builds the five windows in a fixed order and then ties two of the editor's boxes to the
 * reference lists. Form2 must come before Form4, whose constructor reads it, and the names are
 * offered only once Form5 and Form6 exist.
 */
#include "program/ProgramWindows.h"

#include "app/Application.h"
#include "app/StartupFailure.h"
#include "calls/CallRules.h"
#include "controls/NameCompletion.h"
#include "references/Unit3.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

void createWindowSet(Application& application) {
    application.Initialize();
    application.setDatabaseRules(std::make_shared<CallRules>());
    // Lives until the function returns, so its scope spans every CreateForm below.
    const OneBoxEachAtStartup oneBoxEach;
    application.CreateForm(Form2);
    application.CreateForm(Form3);
    application.CreateForm(Form4);
    application.CreateForm(Form5);
    application.CreateForm(Form6);
    // The editor is made before the reference lists it offers the names of.
    offerNames(Form4->DBEdit2, Form5->ADOQuery1);
    offerNames(Form4->DBEdit9, Form6->ADOQuery1);
}
