/*
 * The buttons act on ADOQuery1, with Button2 removing and Button3 posting, the reverse of Form5;
 * Button4 closes the window.
 */
#include "references/Unit6.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent)
    : Form(parent) {
    setupUi(this);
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
