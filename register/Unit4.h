#pragma once

#include "app/Form.h"
#include "ui_Unit4.h"

// The call editor: eight edits on the register's current call.
class TForm4 : public Form, public Ui::TForm4 {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);

public slots:
    void Button1Click();
    void Button2Click();
};

extern TForm4* Form4;
