#include "register/Unit2.h"

#include "references/Unit3.h"
#include "register/CallSearch.h"
#include "register/Unit4.h"
#include "reports/widgets/ReportWindow.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent)
    : Form(parent) {
    setupUi(this);
    // The count stands at the left; the right end is kept for other notices.
    StatusBar1->addWidget(CountLine, 1);
    CountLine->follow(ADOQuery1);
}

void TForm2::Button1Click() {
    const QString text = DBEdit1->text();
    // An empty search is a search all the same, unlike the start-up result.
    searchedText_ = text.isNull() ? QStringLiteral("") : text;
    searchCalls(*ADOQuery1, text);
}

void TForm2::N7Click() {
    ADOQuery1->sort(QStringLiteral("[Специализация бригады]"));
}

void TForm2::N8Click() {
    ADOQuery1->sort(QStringLiteral("[Адрес]"));
}

void TForm2::N9Click() {
    ADOQuery1->sort(QStringLiteral("[ФИО пациента]"));
}

void TForm2::N10Click() {
    ADOQuery1->sort(QStringLiteral("[Пол]"));
}

void TForm2::N11Click() {
    ADOQuery1->sort(QStringLiteral("[Дата рождения]"));
}

void TForm2::DabavClick() {
    Form4->Show();
    ADOQuery1->insert();
}

void TForm2::IzmenClick() {
    Form4->ShowModal();
}

void TForm2::YdalClick() {
    ADOQuery1->remove();
}

void TForm2::SpravochnicClick() {
    Form3->ShowModal();
}

void TForm2::N4Click() {
    // The report lists every call of the search, so the reading ends first.
    ADOQuery1->finishReading();
    ReportWindow::open(*ADOQuery1, searchedText_);
}

void TForm2::vuhodClick() {
    Close();
}
