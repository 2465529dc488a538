/*
 * Shows a calls report and the change journal in one modal window, and saves or prints whichever
 * of the two is in front. The calls report is built once in the constructor and laid out anew for
 * each choice of content, while the journal is queried when its view first needs it and again on
 * request. PDF and printing work from a ReportLayout, CSV from the report itself. Each output runs
 * inside withProgress, whose callback carries the user's cancel back to the work.
 */
#include "reports/widgets/ReportWindow.h"

#include "app/InvalidOperation.h"
#include "db/Query.h"
#include "db/WhileAnswering.h"
#include "reports/ReportError.h"
#include "reports/ReportExport.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QStandardPaths>

namespace {

// Runs a long output under a progress bar whose "Отмена" stops it.
void withProgress(QWidget* over, const QString& label, const std::function<void(const Progress&)>& work) {
    QProgressDialog dialog(label, QStringLiteral("Отмена"), 0, 1, over);
    dialog.setWindowTitle(over->windowTitle());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(300);
    // By default the dialog resets and hides itself when the value reaches the maximum; here it
    // stays up until this function returns and destroys it.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // Until the bar shows (and, shown, lets the windows do their work at each
    // step), the windows get their turn as during a statement's wait.
    AnsweringPace pace;
    work([&dialog, &pace](qint64 done, qint64 total) {
        // The range starts as 0 to 1 because the total is known only from the work's first call;
        // it is widened before setValue, which expects a value within the range.
        if (dialog.maximum() != total)
            dialog.setMaximum(int(total));
        dialog.setValue(int(done));
        if (!dialog.isVisible())
            pace.answer();
        return !dialog.wasCanceled();
    });
}

} // namespace

void ReportWindow::open(const Query& query, const QString& searchText, std::optional<std::vector<int>> rows,
                        const QString& narrowedBy) {
    ReportWindow window(query, searchText, std::move(rows), narrowedBy);
    window.ShowModal();
}

// The query must have a database attached, since its pointer is dereferenced for the journal.
ReportWindow::ReportWindow(const Query& query, const QString& searchText,
                           std::optional<std::vector<int>> rows, const QString& narrowedBy)
    : report_(query, searchText, QDateTime::currentDateTime(), std::move(rows), narrowedBy)
    , journal_(*query.database()) {
    setupUi(this);
    // The lookup finds children by object name, so setupUi must have created them first.
    finishLoading([this](const QString& name) { return findChild<QObject*>(name); });
    // A toolbar's buttons take no focus of their own; these are the window's
    // commands, and Tab reaches them as it reaches every other button.
    for (QAction* action : ToolBar1->actions())
        if (QWidget* button = ToolBar1->widgetForAction(action))
            button->setFocusPolicy(Qt::TabFocus);
    showContent(ReportContent::CallsAndSummary);
    Entries->setModel(&journal_.model());
    Entries->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A mistake is usually noticed within days; a longer look back is a click away.
    FromDate->setDate(QDate::currentDate().addDays(-6));
    // With a start six days back, the fields span seven calendar days counting both ends: the 4th
    // to the 10th when today is the 10th.
    ToDate->setDate(QDate::currentDate());
}

ReportWindow::~ReportWindow() = default;

void ReportWindow::showContent(ReportContent content) {
    // The preview only borrows the layout, and the assignment below destroys the old one, so the
    // preview lets go of it first. Should building the new layout throw, the preview stays empty.
    Preview->setReportLayout(nullptr);
    layout_ = std::make_unique<ReportLayout>(report_, content);
    Preview->setReportLayout(layout_.get());
}

void ReportWindow::ShowAllClick() {
    showContent(ReportContent::CallsAndSummary);
}

void ReportWindow::ShowJournalClick() {
    showContent(ReportContent::Calls);
}

void ReportWindow::ShowSummaryClick() {
    showContent(ReportContent::Summary);
}

void ReportWindow::CloseReportClick() {
    Close();
}

void ReportWindow::ViewsChange() {
    Content->setEnabled(!journalInFront());
    // The status bar tells the preview's page; the journal has its own line under its list.
    StatusBar1->setVisible(!journalInFront());
    if (journalInFront() && !journal_.read())
        guarded([this] { ShowEntriesClick(); });
}

void ReportWindow::ShowEntriesClick() {
    // An unticked box passes a null QDate, whatever date its field still shows.
    journal_.show(journalFilter(PeriodFrom->isChecked() ? FromDate->date() : QDate(),
                                PeriodTo->isChecked() ? ToDate->date() : QDate(), CallNumber->text()));
    entriesShown({});
}

void ReportWindow::RestoreEntryClick() {
    const int row = Entries->currentIndex().row();
    // With no current entry the index is invalid and its row is -1.
    if (row < 0)
        throw InvalidOperation(QStringLiteral("Выберите в журнале запись, которую нужно восстановить"));
    // An empty note means nothing was restored, so the list and the chosen entry stay as they
    // were; otherwise entriesShown goes back to the first row.
    const QString note = journal_.restore(row);
    if (note.isEmpty())
        EntriesStatus->setText(QStringLiteral("Восстановление отменено, в базе ничего не изменено. ") +
                               journal_.count());
    else
        entriesShown(note);
}

void ReportWindow::entriesShown(const QString& note) {
    Entries->setCurrentIndex(journal_.model().index(0, 0));
    EntriesStatus->setText(note.isEmpty() ? journal_.count()
                                          : note + QStringLiteral(". ") + journal_.count());
}

const ReportLayout& ReportWindow::layoutInFront() {
    if (!journalInFront())
        return *layout_;
    // Built anew on each call, because the entries shown may have changed since the last one. That
    // destroys the previous journal layout, so a caller takes the reference once and keeps it for
    // the whole output.
    journalLayout_ = std::make_unique<ReportLayout>(journal_.report());
    return *journalLayout_;
}

QString ReportWindow::chooseFile(const QString& caption, const QString& suffix, const QString& filter) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString title = journalInFront() ? JournalReport::title : CallReport::title;
    const QDateTime madeAt = journalInFront() ? journal_.report().madeAt() : report_.madeAt();
    // The time is written with a hyphen, 14:07 as 14-07, because Windows allows no colon in a file
    // name.
    const QString name = QStringLiteral("%1 %2.%3").arg(title, madeAt.toString(u"yyyy-MM-dd hh-mm"), suffix);
    // The dialog asks before it lets an existing file be replaced.
    QFileDialog dialog(this, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(name);
    // An empty path tells the callers that the user backed out, and they stop before any layout is
    // built.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void ReportWindow::SavePdfClick() {
    const QString path =
        chooseFile(QStringLiteral("Сохранить PDF"), QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    const ReportLayout& layout = layoutInFront();
    withProgress(this, QStringLiteral("Сохранение PDF..."),
                 [&](const Progress& progress) { writePdf(layout, path, progress); });
}

void ReportWindow::SaveCsvClick() {
    const QString path = chooseFile(QStringLiteral("Сохранить CSV"), QStringLiteral("csv"),
                                    QStringLiteral("CSV, разделитель «;» (*.csv)"));
    if (path.isEmpty())
        return;
    withProgress(this, QStringLiteral("Сохранение CSV..."), [&](const Progress& progress) {
        // The calls report goes out as a whole object, so the preview's choice of calls or summary
        // plays no part here.
        journalInFront() ? writeCsv(journal_.report(), path, progress) : writeCsv(report_, path, progress);
    });
}

void ReportWindow::PrintReportClick() {
    if (QPrinterInfo::availablePrinters().isEmpty())
        throw ReportError(QStringLiteral("Печать невозможна: в системе не установлен ни один принтер"));
    const ReportLayout& layout = layoutInFront();
    QPrinter printer(QPrinter::HighResolution);
    // Page coordinates start at the paper's corner, as the layout's pages are whole A4 landscape
    // sheets.
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
    printer.setDocName(layout.title());
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, layout.pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    int first = 0;
    int last = layout.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange) {
        // The dialog counts pages from 1, the layout from 0. Of 10 pages, 3 to 5 becomes 2 to 4,
        // and 8 to 20 becomes 7 to 9; a reversed 5 to 3 prints page index 4 alone, since last is
        // never let below first.
        first = std::clamp(printer.fromPage() - 1, 0, last);
        last = std::clamp(printer.toPage() - 1, first, last);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        // The journal has no page preview, so its current page is taken to be the first; the
        // preview's number already counts from 0.
        first = last = journalInFront() ? 0 : Preview->currentPage();
    }
    try {
        withProgress(this, QStringLiteral("Печать..."),
                     [&](const Progress& progress) { paintPages(layout, printer, first, last, progress); });
    } catch (const Abort&) {
        // The job is dropped before the exception goes on, so that pages already sent to the
        // printer object are not printed as a finished document where the system can still cancel
        // them.
        printer.abort();
        throw;
    }
    if (printer.printerState() == QPrinter::Error)
        throw ReportError(QStringLiteral("Принтер «%1» не принял отчёт").arg(printer.printerName()));
}
