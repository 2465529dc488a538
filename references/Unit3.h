#pragma once

#include "app/Form.h"
#include "ui_Unit3.h"

// The references menu: opens the two reference lists and leads back to the register.
class TForm3 : public Form, public Ui::TForm3 {
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);

public slots:
    void N2Click();
    void N3Click();
    void N4Click();
};

extern TForm3* Form3;
