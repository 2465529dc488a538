/*
 * Button1 posts Form2's query before closing, so a throw from post() leaves the window open;
 * Button2 closes without posting.
 */
#include "register/Unit4.h"

#include "register/Unit2.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent)
    : Form(parent) {
    setupUi(this);
}

void TForm4::Button1Click() {
    Form2->ADOQuery1->post();
    Form4->Close();
}

void TForm4::Button2Click() {
    Form4->Close();
}
