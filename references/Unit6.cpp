/*
 * Edits the list `Deistviy` in place, with buttons that act directly on ADOQuery1. Button2 removes
 * and Button3 posts, the reverse of TForm5.
 */
#include "references/Unit6.h"

#include "calls/ChangesElsewhere.h"
#include "register/ChangesNotice.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent)
    : Form(parent) {
    setupUi(this);
    StatusBar1->addPermanentWidget(ChangesLine);
    const QString list = QStringLiteral("Deistviy");
    auto* changes = new ChangesElsewhere(*ADOConnection1, this);
    changes->restart(list);
    // No pointer is kept: the notice becomes a child of the label and is deleted with it.
    new ChangesNotice(*changes, list, *ChangesLine);
}

void TForm6::Button1Click() {
    ADOQuery1->insert();
}

void TForm6::Button2Click() {
    ADOQuery1->remove();
}

void TForm6::Button3Click() {
    ADOQuery1->post();
}

void TForm6::Button4Click() {
    Form6->Close();
}
