/*
 * The first three buttons insert, post and remove through ADOQuery1; the fourth closes the window
 * through the global Form5.
 */
#include "references/Unit5.h"

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent)
    : Form(parent) {
    setupUi(this);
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
