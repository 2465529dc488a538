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

protected:
    // Closing keeps a row in progress, but Esc while a row is typed means to
    // leave the typing, not the window: then it does nothing of its own.
    bool closesOnEscape() const override { return !ADOQuery1->editing(); }
};

extern TForm6* Form6;
