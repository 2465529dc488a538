#pragma once

#include "app/Form.h"
#include "ui_Unit4.h"

// The call editor: eight edits on the register's current call, and what
// became of that call on another workstation since the register read it.
class TForm4 : public Form, public Ui::TForm4 {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);
    // Says what another workstation changed in the register's current call,
    // beside what the register read; the values typed stay as they are.
    void tellChangeElsewhere();

public slots:
    void Button1Click();
    void Button2Click();
};

extern TForm4* Form4;
