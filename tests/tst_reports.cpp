#include "Typing.h"
#include "WindowSet.h"

#include "db/Query.h"
#include "register/CallSearch.h"
#include "register/Unit2.h"
#include "reports/CallReport.h"
#include "reports/ReportError.h"
#include "reports/ReportExport.h"
#include "reports/ReportLayout.h"
#include "reports/ReportWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

namespace {

const QString specialization = QStringLiteral("Специализация бригады");
const QString longAddress = QStringLiteral(
    "пр. Мира, д. 1, кв. 2, подъезд 3, этаж 4, домофон не работает, вход со двора через арку у аптеки");

void addCall(const TestDatabase& db, int brigade, const QString& speciality, const QString& at,
             const QString& address, const QString& name, const QString& born, const QString& sex,
             const QString& action) {
    QVariantMap call{{QStringLiteral("Номер бригады"), brigade},
                     {specialization, speciality},
                     {QStringLiteral("Дата вызова"), at},
                     {QStringLiteral("Адрес"), address},
                     {QStringLiteral("ФИО пациента"), name},
                     {QStringLiteral("Дата рождения"), born},
                     {QStringLiteral("Пол"), sex},
                     {QStringLiteral("Действие"), action}};
    for (auto column = call.begin(); column != call.end();)
        column = column.value().toString().isEmpty() ? call.erase(column) : std::next(column);
    db.addCall(call);
}

// A few calls with what a report must carry through: "ё", a text with the CSV
// separator and quotes, a line break, an address too long for its column, a
// call with nothing but an address; then enough plain calls for several pages.
void fillCalls(TestDatabase& db) {
    addCall(db, 7, QStringLiteral("Кардиологическая"), QStringLiteral("2024-03-05 08:15:00"),
            QStringLiteral("ул. Садовая; д. 5, \"корп.\" 2"), QStringLiteral("Ёлкина Анна Фёдоровна"),
            QStringLiteral("1950-12-24"), QStringLiteral("Ж"), QStringLiteral("Госпитализирован"));
    addCall(db, 12, QStringLiteral("Линейная"), QStringLiteral("2024-03-04 23:50:00"), longAddress,
            QStringLiteral("Яковлев Пётр Ильич"), QStringLiteral("1980-03-01"), QStringLiteral("М"),
            QStringLiteral("Помощь оказана на месте"));
    addCall(db, 3, QStringLiteral("линейная"), QStringLiteral("2024-03-06 10:00:00"),
            QStringLiteral("ул. Ленина\nд. 3"), QStringLiteral("Егоров Иван"), {}, QStringLiteral("М"),
            QStringLiteral("Госпитализирован"));
    addCall(db, 0, {}, {}, QStringLiteral("без специализации"), {}, {}, {}, {});
    // One statement, so that the file is written once rather than once a call.
    db.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 140) "
        "INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Дата вызова\", \"Адрес\", "
        "\"ФИО пациента\", \"Пол\", \"Действие\") "
        "SELECT i, iif(i <= 120, 'Линейная', 'Акушерская'), printf('2024-01-%02d 10:00:00', (i - 1) % 28 + "
        "1), "
        "'ул. Ленина, д. ' || i, 'Пациент ' || i, iif(i % 2, 'М', 'Ж'), 'Ложный вызов' FROM n"));
}

ReportWindow* shownReportWindow() {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (auto* report = qobject_cast<ReportWindow*>(window); report && report->isVisible())
            return report;
    return nullptr;
}

// Chooses "Отчеты" and runs the steps while the report window is shown; then
// closes it, so that a failed check ends the showing instead of hanging.
void whileReportShown(const std::function<void(ReportWindow*)>& steps) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        ReportWindow* window = shownReportWindow();
        if (window && QTest::qWaitForWindowActive(window)) {
            shown = true;
            steps(window);
        }
        if (window && window->isModal())
            window->close();
    });
    choose(Form2, "N4");
    QVERIFY(shown);
}

// Chooses a save command of the report window and answers its file dialog with the path.
void saveAs(ReportWindow* window, const char* command, const QString& path) {
    QTimer::singleShot(0, [path] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    choose(window, command);
}

// Leaves the register on the start-up result, or searches when there is a text; then sorts with the command,
// if any.
void showCalls(const QString& searchText, const QByteArray& sort) {
    if (!searchText.isNull()) {
        Form2->DBEdit1->setFocus();
        Form2->DBEdit1->selectAll();
        typeText(Form2->DBEdit1, searchText);
        click(Form2, "Button1");
    }
    if (!sort.isEmpty())
        choose(Form2, sort.constData());
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qWarning() << program << "failed:" << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a PDF page as pdftotext reads it in drawing order, white space made single spaces.
QString pdfText(const QString& path, int page) {
    const QString number = QString::number(page);
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-f"), number,
                                          QStringLiteral("-l"), number, path, QStringLiteral("-")});
    return text.simplified();
}

int pdfPages(const QString& path) {
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    return pages.match(run(QStringLiteral("pdfinfo"), {path})).captured(1).toInt();
}

// The fonts pdffonts lists as not embedded.
QStringList fontsNotEmbedded(const QString& path) {
    QStringList missing;
    const QStringList lines = run(QStringLiteral("pdffonts"), {path}).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(2)) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 6 || words.at(words.size() - 5) != u"yes")
            missing << line;
    }
    return missing;
}

// CSV as office programs read it: ";" between fields, quoted fields with doubled quotes, CRLF lines.
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (quoted) {
            if (c == u'"' && at + 1 < text.size() && text.at(at + 1) == u'"')
                field += text.at(++at);
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            row << std::exchange(field, {});
        } else if (c == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n') {
            row << std::exchange(field, {});
            rows << std::exchange(row, {});
            ++at;
        } else {
            field += c;
        }
    }
    return rows;
}

QStringList callColumns() {
    return {QStringLiteral("Номер бригады"), specialization,
            QStringLiteral("Дата вызова"),   QStringLiteral("Адрес"),
            QStringLiteral("ФИО пациента"),  QStringLiteral("Дата рождения"),
            QStringLiteral("Пол"),           QStringLiteral("Действие")};
}

} // namespace

class ReportsTest : public QObject {
    Q_OBJECT

private slots:
    void pdf_data();
    void pdf();
    void csvHoldsTheRowsTheGridShows_data();
    void csvHoldsTheRowsTheGridShows();
    void summaryCountsMatchTheDatabase_data();
    void summaryCountsMatchTheDatabase();
    void cancelledOutputLeavesNoFile_data();
    void cancelledOutputLeavesNoFile();
    void unwritableFileIsReported();
    void rowTallerThanAPageIsSplitNotCut();
    void reportLeavesAPendingEditPending();
    void previewPaintsOnlyThePagesInView();
    void printingWithoutAPrinterIsReported();
    void closedRegisterHasNoReport();

private:
    QTemporaryDir output_;
};

void ReportsTest::pdf_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hasCalls");
    QTest::addColumn<bool>("hasSummary");
    QTest::newRow("journal and summary: the calls, then the summary on a page of its own")
        << QByteArray("ShowAll") << true << true;
    QTest::newRow("the journal alone has no summary") << QByteArray("ShowJournal") << true << false;
    QTest::newRow("the summary alone lists no calls") << QByteArray("ShowSummary") << false << true;
}

void ReportsTest::pdf() {
    QFETCH(QByteArray, content);
    QFETCH(bool, hasCalls);
    QFETCH(bool, hasSummary);
    WindowSet set(fillCalls);
    const QString path = output_.filePath(QString::fromLatin1(content) + QStringLiteral(".pdf"));
    int pages = 0;
    whileReportShown([&](ReportWindow* window) {
        choose(window, content.constData());
        pages = window->reportLayout().pageCount();
        saveAs(window, "SavePdf", path);
    });
    QCOMPARE(set.errors.texts(), QStringList());
    QVERIFY(QFile::exists(path));
    QCOMPARE(pdfPages(path), pages);
    QVERIFY2(hasCalls ? pages >= 4 : pages == 1, qPrintable(QString::number(pages)));
    QCOMPARE(fontsNotEmbedded(path), QStringList());

    const QString first = pdfText(path, 1);
    for (const QString& expected : {CallReport::title, QStringLiteral("Поиск: все вызовы"),
                                    QStringLiteral("Вызовов: 144"), QStringLiteral("Составлен: ")})
        QVERIFY2(first.contains(expected), qPrintable(expected));
    QString all;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(path, page);
        QVERIFY2(text.contains(QStringLiteral("Страница %1 из %2").arg(page).arg(pages)), qPrintable(text));
        const bool journalPage = hasCalls && (page < pages || !hasSummary);
        if (journalPage)
            for (const QString& heading : callColumns())
                QVERIFY2(text.contains(heading),
                         qPrintable(QStringLiteral("page %1: %2").arg(page).arg(heading)));
        all += text + u' ';
    }
    for (const QString& call : {QStringLiteral("Ёлкина Анна Фёдоровна 24.12.1950"),
                                QStringLiteral("05.03.2024 08:15"), longAddress.simplified()})
        QVERIFY2(all.contains(call) == hasCalls, qPrintable(call));
    for (const QString& summary : {QStringLiteral("Сводка"), QStringLiteral("По специализации бригады"),
                                   QStringLiteral("По действию бригады"), QStringLiteral("Итого 144 100,0")})
        QVERIFY2(all.contains(summary) == hasSummary, qPrintable(summary));
}

void ReportsTest::csvHoldsTheRowsTheGridShows_data() {
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QByteArray>("sort");
    QTest::newRow("every call in the database's order") << QString() << QByteArray();
    QTest::newRow("a search's calls") << QStringLiteral("Лин") << QByteArray();
    QTest::newRow("a search's calls sorted by the patient's name") << QStringLiteral("л") << QByteArray("N9");
    QTest::newRow("every call sorted by address, a line break in one") << QString() << QByteArray("N8");
}

void ReportsTest::csvHoldsTheRowsTheGridShows() {
    QFETCH(QString, searchText);
    QFETCH(QByteArray, sort);
    WindowSet set(fillCalls);
    showCalls(searchText, sort);
    const QString path = output_.filePath(QStringLiteral("calls.csv"));
    QFile::remove(path);
    whileReportShown([&](ReportWindow* window) { saveAs(window, "SaveCsv", path); });
    QCOMPARE(set.errors.texts(), QStringList());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    QCOMPARE(rows.value(0), callColumns());

    const Query& query = *Form2->ADOQuery1;
    const QAbstractItemModel& grid = *Form2->DBGrid1->model();
    QCOMPARE(rows.size() - 1, grid.rowCount());
    QVERIFY(grid.rowCount() > 3);
    for (int row = 0; row < grid.rowCount(); ++row) {
        for (int column = 0; column < callColumns().size(); ++column) {
            const Field& field = query.fieldByName(callColumns().at(column));
            const QByteArray stored = rows.at(row + 1).at(column).toUtf8();
            const Cell cell =
                stored.isEmpty() ? Cell() : Cell(std::string_view(stored.constData(), stored.size()));
            QCOMPARE(field.displayText(cell), grid.index(row, field.index).data().toString());
        }
    }
    if (searchText.isNull()) {
        QVERIFY2(bytes.contains(";\"ул. Садовая; д. 5, \"\"корп.\"\" 2\";"),
                 "a field with ';' and '\"' is quoted");
        QVERIFY2(bytes.contains(";2024-03-05 08:15:00;"), "dates are ISO");
    }
}

void ReportsTest::summaryCountsMatchTheDatabase_data() {
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("condition");
    QTest::newRow("every call, one without a specialization or action") << QString() << QStringLiteral("1");
    QTest::newRow("a search's calls") << QStringLiteral("л") << QStringLiteral("FindField LIKE 'л%'");
}

void ReportsTest::summaryCountsMatchTheDatabase() {
    QFETCH(QString, searchText);
    QFETCH(QString, condition);
    WindowSet set(fillCalls);
    showCalls(searchText, "N9");
    const CallReport report(*Form2->ADOQuery1, searchedText(*Form2->ADOQuery1), QDateTime::currentDateTime());
    const std::vector<CallReport::Tally> tallies = report.tallies();
    QCOMPARE(tallies.size(), 2u);
    const QString columns[] = {specialization, QStringLiteral("Действие")};
    for (int which = 0; which < 2; ++which) {
        const QStringList expected = set.database.rows(
            QStringLiteral("SELECT coalesce(nullif(\"%1\", ''), ?), count(*) FROM Vse WHERE %2 "
                           "GROUP BY 1 ORDER BY 2 DESC, 1")
                .arg(columns[which], condition),
            {CallReport::noValue});
        QStringList counted;
        for (const auto& [value, count] : tallies[std::size_t(which)].counts)
            counted << value + u'|' + QString::number(count);
        std::sort(counted.begin(), counted.end());
        QStringList sortedExpected = expected;
        std::sort(sortedExpected.begin(), sortedExpected.end());
        QCOMPARE(counted, sortedExpected);
        QCOMPARE(tallies[std::size_t(which)].total,
                 set.database.value(QStringLiteral("SELECT count(*) FROM Vse WHERE ") + condition).toInt());
    }
}

void ReportsTest::cancelledOutputLeavesNoFile_data() {
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("cancelAt");
    QTest::newRow("CSV cancelled at once") << false << false << 0;
    QTest::newRow("PDF cancelled after two pages") << true << false << 2;
    QTest::newRow("CSV cancelled at the end keeps the file it would have replaced") << false << true << 1;
    QTest::newRow("PDF cancelled keeps the file it would have replaced") << true << true << 1;
}

void ReportsTest::cancelledOutputLeavesNoFile() {
    QFETCH(bool, pdf);
    QFETCH(bool, existing);
    QFETCH(int, cancelAt);
    WindowSet set(fillCalls);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report"));
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const CallReport report(*Form2->ADOQuery1, {}, QDateTime::currentDateTime());
    const ReportLayout layout(report, ReportContent::JournalAndSummary);
    int asked = 0;
    // Cancels at the given question, or at the last one when cancelAt is 1.
    const Progress progress = [&](qint64 done, qint64 total) {
        return cancelAt == 1 ? done < total : asked++ < cancelAt;
    };
    const QString message =
        attempt([&] { pdf ? writePdf(layout, path, progress) : writeCsv(report, path, progress); });
    QVERIFY(message.isEmpty());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             existing ? QStringList{QStringLiteral("report")} : QStringList());
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
}

void ReportsTest::unwritableFileIsReported() {
    WindowSet set(fillCalls);
    const CallReport report(*Form2->ADOQuery1, {}, QDateTime::currentDateTime());
    const QString path = output_.filePath(QStringLiteral("missing/calls.csv"));
    QVERIFY(attempt([&] {
                writeCsv(report, path, {});
            }).startsWith(QStringLiteral("Не удалось сохранить файл «%1»: ").arg(path)));
    QVERIFY(!QFile::exists(path));
}

void ReportsTest::rowTallerThanAPageIsSplitNotCut() {
    QStringList words;
    for (int word = 1; word <= 700; ++word)
        words << QStringLiteral("дом%1").arg(word);
    WindowSet set([&](TestDatabase& db) {
        addCall(db, 1, QStringLiteral("Линейная"), {}, {}, QStringLiteral("Иванов"), {}, {}, {});
        addCall(db, 2, QStringLiteral("Линейная"), {}, QStringLiteral("ул. Ленина"), QStringLiteral("Петров"),
                {}, {}, {});
        // The file refuses an address this long; another program that ignores its checks stored it.
        sqlite3* other = openOtherConnection(db.path());
        const QByteArray longAddress = "PRAGMA ignore_check_constraints = ON; UPDATE Vse SET \"Адрес\" = '" +
                                       words.join(u' ').toUtf8() + "' WHERE \"Код\" = 1";
        QCOMPARE(sqlite3_exec(other, longAddress.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    });
    const CallReport report(*Form2->ADOQuery1, {}, QDateTime::currentDateTime());
    const ReportLayout layout(report, ReportContent::Journal);
    QVERIFY(layout.pageCount() >= 2);
    const QString path = output_.filePath(QStringLiteral("tall.pdf"));
    writePdf(layout, path, {});
    QString text(u' ');
    for (int page = 1; page <= layout.pageCount(); ++page)
        text += pdfText(path, page) + u' ';
    qsizetype at = 0;
    for (const QString& word : words) {
        at = text.indexOf(u' ' + word + u' ', at);
        QVERIFY2(at >= 0, qPrintable(word));
    }
    QVERIFY(text.indexOf(QStringLiteral("Петров"), at) > 0);
}

void ReportsTest::reportLeavesAPendingEditPending() {
    WindowSet set(fillCalls);
    Form2->DBEdit1->setFocus();
    Form2->DBEdit1->selectAll();
    typeText(Form2->DBEdit1, QStringLiteral("Реанимационная"));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    QString status;
    whileReportShown([&](ReportWindow* window) { status = window->StatusBar1->currentMessage(); });
    QVERIFY2(status.startsWith(QStringLiteral("Страница 1 из ")), qPrintable(status));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    QCOMPARE(Form2->DBEdit1->text(), QStringLiteral("Реанимационная"));
    QCOMPARE(
        set.database.value(
            QStringLiteral("SELECT count(*) FROM Vse WHERE \"%1\" = 'Реанимационная'").arg(specialization)),
        QStringLiteral("0"));
    QCOMPARE(set.errors.texts(), QStringList());
}

void ReportsTest::previewPaintsOnlyThePagesInView() {
    WindowSet set(fillCalls);
    whileReportShown([&](ReportWindow* window) {
        PageView* view = window->Preview;
        const int pages = window->reportLayout().pageCount();
        QVERIFY(pages >= 4);
        QTRY_VERIFY(view->paintedPages() > 0);
        QVERIFY2(view->paintedPages() <= 2, qPrintable(QString::number(view->paintedPages())));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QTRY_COMPARE(window->StatusBar1->currentMessage(), QStringLiteral("Страница %1 из %1").arg(pages));
        QVERIFY(view->paintedPages() < pages);
    });
}

void ReportsTest::printingWithoutAPrinterIsReported() {
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("this machine has a printer");
    WindowSet set(fillCalls);
    whileReportShown([](ReportWindow* window) { choose(window, "PrintReport"); });
    QCOMPARE(set.errors.texts(),
             QStringList{QStringLiteral("Печать невозможна: в системе не установлен ни один принтер.")});
}

void ReportsTest::closedRegisterHasNoReport() {
    WindowSet set(fillCalls);
    set.database.exec(QStringLiteral("ALTER TABLE Vse RENAME TO Vse_old"));
    showCalls(QStringLiteral("Лин"), {});
    QCOMPARE(set.errors.take(), QStringList{QStringLiteral("no such table: Vse.")});
    choose(Form2, "N4");
    QCOMPARE(set.errors.take(),
             QStringList{QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.")});
    QVERIFY(!shownReportWindow());
}

QTEST_MAIN(ReportsTest)
#include "tst_reports.moc"
