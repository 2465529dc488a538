/*
 * Drives the register from ADOQuery1: searches, sorts, edits and the report all work on that one
 * query, which Form4 shares through Form2. The find line is separate from the search: FindChange
 * narrows the rows the grid shows and does not reopen the query. searchedText_ and narrowedBy_
 * remember the two choices, and N4Click hands both to the report.
 */
#include "register/Unit2.h"

#include "db/Error.h"
#include "references/Unit3.h"
#include "register/CallSearch.h"
#include "register/Unit4.h"
#include "reports/widgets/ReportWindow.h"

#include <QApplication>
#include <QHeaderView>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent)
    : Form(parent) {
    setupUi(this);
    QHeaderView* titles = DBGrid1->horizontalHeader();
    // A header emits sectionClicked only while its sections are clickable.
    titles->setSectionsClickable(true);
    connect(titles, &QHeaderView::sectionClicked, this,
            [this](int column) { guarded([&] { DBGrid1TitleClick(column); }); });
}

void TForm2::Button1Click() {
    const QString text = DBEdit1->text();
    // A search is a new result: what the find line narrowed belongs to the old one.
    clearFindLine();
    // The statement that searchCalls runs has no ORDER BY, so the arrow of an earlier sort is
    // taken down.
    DBGrid1->horizontalHeader()->setSortIndicatorShown(false);
    // An empty search is a search all the same, unlike the start-up result.
    searchedText_ = text.isNull() ? QStringLiteral("") : text;
    searchCalls(*ADOQuery1, text);
}

void TForm2::N7Click() {
    sortBy(QStringLiteral("Специализация бригады"));
}

void TForm2::N8Click() {
    sortBy(QStringLiteral("Адрес"));
}

void TForm2::N9Click() {
    sortBy(QStringLiteral("ФИО пациента"));
}

void TForm2::N10Click() {
    sortBy(QStringLiteral("Пол"));
}

void TForm2::N11Click() {
    sortBy(QStringLiteral("Дата рождения"));
}

// A title clicked sorts by its column as the menu's sorts do, ascending each time.
void TForm2::DBGrid1TitleClick(int column) {
    // The section number is used as an index into the query's fields, so it is checked against
    // their count first.
    if (column >= 0 && column < int(ADOQuery1->fields().size()))
        sortBy(ADOQuery1->fields()[std::size_t(column)].name);
}

void TForm2::sortBy(const QString& column) {
    // The brackets keep a name with spaces, such as «Дата рождения», together as one column.
    ADOQuery1->sort(u'[' + column + u']');
    QHeaderView* titles = DBGrid1->horizontalHeader();
    titles->setSortIndicator(ADOQuery1->fieldByName(column).index, Qt::AscendingOrder);
    titles->setSortIndicatorShown(true);
}

void TForm2::DabavClick() {
    Form4->Show();
    // Starts the new record that Button1Click of TForm4 later posts through this same query.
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
    // A null pointer means the grid is not narrowed and is passed on as no list at all, which
    // differs from an empty list, where no row matched. The rows are copied, so the list passed on
    // does not change with the grid's.
    const std::vector<int>* shown = DBGrid1->shownRows().shownRows();
    ReportWindow::open(*ADOQuery1, searchedText_, shown ? std::optional(*shown) : std::nullopt, narrowedBy_);
}

void TForm2::vuhodClick() {
    Close();
}

void TForm2::FindCallsClick() {
    openFindLine();
    FindText->selectAll();
}

void TForm2::GoToCallClick() {
    openFindLine();
    FindText->setText(QStringLiteral("№ "));
    // Puts the cursor after the sign with nothing selected, so typing 2153 gives «№ 2153», which
    // soughtNumber reads as a call's number.
    FindText->end(false);
}

void TForm2::CloseFindClick() {
    // Asked before the bar is hidden, since hiding takes the focus out of it. The grid gets the
    // focus only if the bar had it.
    const bool hadFocus = FindBar->isAncestorOf(QApplication::focusWidget());
    clearFindLine();
    if (hadFocus)
        DBGrid1->setFocus(Qt::ShortcutFocusReason);
}

void TForm2::FindChange() {
    // Item 0 of the column list stands for every column and is passed as an empty name, as
    // FindRequest expects.
    const FindCondition found = findCondition(
        *ADOQuery1, {FindText->text(), FindColumn->currentIndex() > 0 ? FindColumn->currentText() : QString(),
                     FindFrom->text(), FindTo->text()});
    FindNote->setText(found.error);
    // Kept only when the condition really narrows, so the report does not claim a choice that left
    // every row in.
    narrowedBy_ = found.rows.narrows() ? found.description : QString();
    DBGrid1->narrow(found.rows);
}

// The column list follows the result's columns, which a search may change.
void TForm2::openFindLine() {
    QStringList columns;
    for (const Field& field : ADOQuery1->fields())
        columns << field.name;
    QStringList listed;
    // Starts at 1 because item 0 is the fixed entry for every column; the refill below spares it
    // for the same reason.
    for (int item = 1; item < FindColumn->count(); ++item)
        listed << FindColumn->itemText(item);
    if (listed != columns) {
        // Silences the list while it is refilled, when its items match neither the old columns nor
        // the new. With unchanged columns the refill is skipped and the user's choice survives.
        const QSignalBlocker quiet(FindColumn);
        while (FindColumn->count() > 1)
            FindColumn->removeItem(1);
        FindColumn->addItems(columns);
        FindColumn->setCurrentIndex(0);
    }
    FindBar->show();
    FindText->setFocus(Qt::ShortcutFocusReason);
}

void TForm2::clearFindLine() {
    {
        // The blockers last to the end of this inner block, so emptying four boxes sends no change
        // signals; the single narrow({}) at the end drops the condition.
        const QSignalBlocker text(FindText);
        const QSignalBlocker column(FindColumn);
        const QSignalBlocker from(FindFrom);
        const QSignalBlocker to(FindTo);
        FindText->clear();
        FindColumn->setCurrentIndex(0);
        FindFrom->clear();
        FindTo->clear();
    }
    FindNote->clear();
    FindBar->hide();
    narrowedBy_.clear();
    DBGrid1->narrow({});
}
