/*
 * Switches windows through the global form pointers, which must be set before a click; N2 closes
 * Form4 before showing Form2.
 */
#include "references/Unit3.h"

#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent)
    : Form(parent) {
    setupUi(this);
}

void TForm3::N2Click() {
    Form4->Close();
    Form2->Show();
}

void TForm3::N3Click() {
    Form5->Show();
}

void TForm3::N4Click() {
    Form6->Show();
}
