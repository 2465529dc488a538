#pragma once

#include "app/Form.h"
#include "ui_Unit6.h"

// The reference list of brigade actions, edited in place.
class TForm6 : public Form, public Ui::TForm6 {
    Q_OBJECT

public:
    explicit TForm6(QWidget* parent = nullptr);

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
};

extern TForm6* Form6;
