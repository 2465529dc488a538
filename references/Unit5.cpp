/*
 * Edits the list `Specializaciy` in place: the buttons act directly on ADOQuery1, while the
 * constructor sets up the line about changes made elsewhere.
 */
#include "references/Unit5.h"

#include "calls/ChangesElsewhere.h"
#include "register/ChangesNotice.h"

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent)
    : Form(parent) {
    setupUi(this);
    StatusBar1->addPermanentWidget(ChangesLine);
    const QString list = QStringLiteral("Specializaciy");
    auto* changes = new ChangesElsewhere(*ADOConnection1, this);
    // Restarted before the notice is made, because the notice reads the changes already in its
    // constructor.
    changes->restart(list);
    new ChangesNotice(*changes, list, *ChangesLine);
}

void TForm5::Button1Click() {
    ADOQuery1->insert();
}

void TForm5::Button2Click() {
    ADOQuery1->post();
}

void TForm5::Button3Click() {
    ADOQuery1->remove();
}

void TForm5::Button4Click() {
    Form5->Close();
}
