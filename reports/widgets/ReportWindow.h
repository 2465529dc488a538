#pragma once

#include "app/Form.h"
#include "reports/CallReport.h"
#include "reports/JournalPresenter.h"
#include "reports/ReportLayout.h"
#include "ui_ReportWindow.h"

#include <memory>

class Query;

// The report of the calls the register shows: a preview of its pages, and
// the commands that print it and save it as PDF or CSV. Not one of the window
// set: each "Отчеты" makes one over the register's rows as they are, and it
// is modal, so the rows cannot change under it. Its views are tabs: the calls
// first, then the change journal, read through the register's connection.
// Printing and saving act on the view in front.
class ReportWindow : public Form, public Ui::ReportWindow {
    Q_OBJECT

public:
    // Shows the report of the rows the query holds, produced by the search
    // text (null for the start-up result), until the user closes it.
    // Given rows, the report covers those rows of the query, in their order,
    // chosen as narrowedBy says.
    static void open(const Query& query, const QString& searchText,
                     std::optional<std::vector<int>> rows = std::nullopt, const QString& narrowedBy = {});

    ReportWindow(const Query& query, const QString& searchText,
                 std::optional<std::vector<int>> rows = std::nullopt, const QString& narrowedBy = {});
    ~ReportWindow() override;

    // For tests and the benchmark only; the program never calls these.
    const ReportLayout& reportLayoutForTests() const { return *layout_; }

public slots:
    void PrintReportClick();
    void SavePdfClick();
    void SaveCsvClick();
    void ShowAllClick();
    void ShowJournalClick();
    void ShowSummaryClick();
    void CloseReportClick();
    void ShowEntriesClick();
    void RestoreEntryClick();
    void ViewsChange();

protected:
    // The report is made afresh by each "Отчеты": closing it loses nothing.
    bool closesOnEscape() const override { return true; }

private:
    void showContent(ReportContent content);
    bool journalInFront() const { return Views->currentWidget() == JournalTab; }
    // The pages of the view in front: the calls, or the journal's entries as shown.
    const ReportLayout& layoutInFront();
    // Shows the entries read last, the first of them current, under the note and their count.
    void entriesShown(const QString& note);
    // The file the user chooses to save to, with the suffix added; empty when cancelled.
    QString chooseFile(const QString& caption, const QString& suffix, const QString& filter);

    CallReport report_;
    std::unique_ptr<ReportLayout> layout_;
    JournalPresenter journal_;
    std::unique_ptr<ReportLayout> journalLayout_;
};
