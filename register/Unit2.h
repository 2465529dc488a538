#pragma once

#include "app/Form.h"
#include "register/FindLine.h"
#include "ui_Unit2.h"

// The call register: every call in a grid, the search, the sorts, and the
// commands that lead to the other windows. The main window.
class TForm2 : public Form, public Ui::TForm2 {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    // The text of the search that produced the register's rows, so that the
    // report can say what chose them; a null string while the register still
    // shows the start-up result.
    const QString& searchedText() const { return searchedText_; }
    // How the find line narrows the rows the grid shows; empty while it does not.
    const QString& narrowedBy() const { return narrowedBy_; }

public slots:
    void Button1Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N10Click();
    void N11Click();
    void DabavClick();
    void IzmenClick();
    void YdalClick();
    void SpravochnicClick();
    void N4Click();
    void vuhodClick();
    void FindCallsClick();
    void GoToCallClick();
    void CloseFindClick();
    void FindChange();
    void DBGrid1TitleClick(int column);

private:
    // Sorts by the column and marks it in the grid's header.
    void sortBy(const QString& column);
    void openFindLine();
    void clearFindLine();

    QString searchedText_;
    QString narrowedBy_;
};

extern TForm2* Form2;
