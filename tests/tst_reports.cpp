/*
 * Drives the register and its report window as a user would, then checks the results against
 * independent measures: command line PDF tools, a small CSV parser, direct SQL and the toolkit's
 * own text layout. A typical test builds a WindowSet over a filled database, opens the report
 * through whileReportShown, whose steps run while the menu command is still at work, and looks at
 * the saved files once the window has closed. The helpers act on the shared Form2, so a WindowSet
 * has to exist before they are called. Other tests skip the window and use CallReport,
 * ReportLayout, TextFace, writePdf or writeCsv directly. Messages shown to the user gather in the
 * set's errors, and many tests compare that list, often with an empty one.
 */
#include "CallColumnsSeen.h"
#include "PrivateMounts.h"
#include "TurnWatch.h"
#include "Typing.h"
#include "WindowSet.h"

#include "app/ErrorBox.h"
#include "db/Query.h"
#include "register/Unit2.h"
#include "reports/CallReport.h"
#include "reports/JournalReport.h"
#include "reports/ReportError.h"
#include "reports/ReportExport.h"
#include "reports/ReportLayout.h"
#include "reports/TextFace.h"
#include "reports/widgets/ReportWindow.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

// A column name of Vse, used both as a key in the maps that describe a call and, put between
// quotes, in SQL text. The two uses must stay the same string.
const QString specialization = QStringLiteral("Специализация бригады");
// Long enough to wrap over several lines in its column. It has single spaces throughout, so pdf()
// can find it again in page text whose line breaks were turned into spaces.
const QString longAddress = QStringLiteral(
    "пр. Мира, д. 1, кв. 2, подъезд 3, этаж 4, домофон не работает, вход со двора через арку у аптеки");

// Describes one call by column name and hands it to the database. Passing {} for a text leaves
// that column out of the map altogether rather than giving it an empty text. The brigade is a
// number, so 0 becomes "0" and stays in.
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
    // The header has no step of its own because erase() already returns the following element;
    // stepping again after an erase would skip a column.
    for (auto column = call.begin(); column != call.end();)
        column = column.value().toString().isEmpty() ? call.erase(column) : std::next(column);
    db.addCall(call);
}

// A few calls with what a report must carry through: "ё", a text with the CSV
// separator and quotes, a line break, an address too long for its column, a
// call with nothing but an address; then enough plain calls for several pages.
void fillCalls(TestDatabase& db) {
    // The first call is the one most tests look for: it is deleted and restored, found in the PDF
    // as "1 7 Кардиологическая", and its address needs both kinds of CSV quoting. Changing a value
    // here means changing those expectations as well.
    addCall(db, 7, QStringLiteral("Кардиологическая"), QStringLiteral("2024-03-05 08:15:00"),
            QStringLiteral("ул. Садовая; д. 5, \"корп.\" 2"), QStringLiteral("Ёлкина Анна Фёдоровна"),
            QStringLiteral("1950-12-24"), QStringLiteral("Ж"), QStringLiteral("Госпитализирован"));
    addCall(db, 12, QStringLiteral("Линейная"), QStringLiteral("2024-03-04 23:50:00"), longAddress,
            QStringLiteral("Яковлев Пётр Ильич"), QStringLiteral("1980-03-01"), QStringLiteral("М"),
            QStringLiteral("Помощь оказана на месте"));
    // The specialization begins with a small letter, unlike its neighbours, and the birth date is
    // left out. The address holds a bare line feed, which has to survive the CSV inside one field.
    addCall(db, 3, QStringLiteral("линейная"), QStringLiteral("2024-03-06 10:00:00"),
            QStringLiteral("ул. Ленина\nд. 3"), QStringLiteral("Егоров Иван"), {}, QStringLiteral("М"),
            QStringLiteral("Госпитализирован"));
    // With neither specialization nor action, this call is the one that the summary must count
    // under CallReport::noValue.
    addCall(db, 0, {}, {}, QStringLiteral("без специализации"), {}, {}, {}, {});
    // One statement, so that the file is written once rather than once a call.
    // Every fourth call repeats the long address, so that the pages hold a
    // value of several lines met again and again.
    const QString calls = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 140) "
        "INSERT INTO Vse (\"Номер бригады\", \"Специализация бригады\", \"Дата вызова\", \"Адрес\", "
        "\"ФИО пациента\", \"Пол\", \"Действие\") "
        "SELECT i, iif(i <= 120, 'Линейная', 'Акушерская'), printf('2024-01-%02d 10:00:00', (i - 1) % 28 + "
        "1), "
        "iif(i % 4, 'ул. Ленина, д. ' || i, ?), 'Пациент ' || i, iif(i % 2, 'М', 'Ж'), 'Ложный вызов' "
        "FROM n");
    db.exec(calls, {longAddress});
}

// Searches the application's top-level widgets, since the report window is made by the command
// under test and no test holds a pointer to it. A hidden window counts as none, so null means that
// no report is on the screen.
ReportWindow* shownReportWindow() {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (auto* report = qobject_cast<ReportWindow*>(window); report && report->isVisible())
            return report;
    return nullptr;
}

// Chooses "Отчеты" and runs the steps while the report window is shown; then
// closes it, so that a failed check ends the showing instead of hanging. The
// steps wait on a timer, as the user's next command does, while the windows
// answer during the report's making.
void whileReportShown(const std::function<void(ReportWindow*)>& steps) {
    // Set from the timer's callback and checked after the command returns. It tells a report that
    // never appeared from steps that ran, which otherwise could both end without a failure.
    bool shown = false;
    // The timer has to be started before choose(), because choose() does not return until the
    // report window is closed. The callback therefore runs inside the command, in an event loop
    // that it starts.
    QTimer::singleShot(1, [&] {
        ReportWindow* window = shownReportWindow();
        // Typing and focus need an active window, so the steps begin only once it is active;
        // otherwise shown stays false and the check at the end fails.
        if (window && QTest::qWaitForWindowActive(window)) {
            shown = true;
            steps(window);
        }
        // Closing ends the modal showing and lets choose() below return. It comes after the steps
        // whatever they did: a failed QVERIFY inside the steps returns from their lambda alone and
        // still arrives here.
        if (window && window->isModal())
            window->close();
    });
    choose(Form2, "N4");
    // A failure here returns from this helper, not from the test that called it. The caller goes
    // on with whatever its variables held before, so they should start with values that fail its
    // own checks, such as pages = 0.
    QVERIFY(shown);
}

// Chooses a save command of the report window and answers its file dialog with the path, agreeing to
// replace a file already there.
void saveAs(ReportWindow* window, const char* command, const QString& path) {
    // Queued before the command is chosen, because the file dialog blocks inside choose(). The
    // timer fires in the dialog's own event loop, where the dialog is the active modal widget. The
    // path is captured by value since the callback runs later.
    QTimer::singleShot(0, [path] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Without this option, accepting the name of an existing file would open a second
            // question that nobody answers, and the test would hang.
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog, so the call goes through
            // the base class. It is virtual, and the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    choose(window, command);
}

// Saves the register's calls as CSV through the report window; returns the file's bytes, none when it
// was not written.
QByteArray savedCsv(const QString& path) {
    // Files of earlier data rows stay in the shared folder. Removing the old one first makes sure
    // that the bytes read below come from this save and not from a previous row.
    QFile::remove(path);
    whileReportShown([&](ReportWindow* window) { saveAs(window, "SaveCsv", path); });
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Leaves the register on the start-up result, or searches when there is a text; then sorts with the command,
// if any.
void showCalls(const QString& searchText, const QByteArray& sort) {
    // Null and empty differ here: QString() means no search, while an empty text that is not null
    // would be typed and searched for.
    if (!searchText.isNull()) {
        Form2->DBEdit1->setFocus();
        // Selecting the old text first makes the typed text replace it instead of being added to
        // it.
        Form2->DBEdit1->selectAll();
        typeText(Form2->DBEdit1, searchText);
        click(Form2, "Button1");
    }
    if (!sort.isEmpty())
        choose(Form2, sort.constData());
}

// Runs a tool and returns what it wrote to its standard output. A start that fails, a run over 60
// seconds or a non-zero exit code gives just a warning in the test log with the tool's error text;
// the output so far, perhaps none, is still returned, and it is the caller's comparison that
// fails.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qWarning() << program << "failed:" << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a PDF page as pdftotext reads it in drawing order, white space made single spaces.
QString pdfText(const QString& path, int page) {
    // Giving the same number for the first page (-f) and the last (-l) limits the tool to one
    // page, and "-" as the output file sends the text to standard output.
    const QString number = QString::number(page);
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-f"), number,
                                          QStringLiteral("-l"), number, path, QStringLiteral("-")});
    // simplified() also turns no-break spaces and line breaks into plain spaces. Expected texts
    // are therefore written with plain spaces, and a value wrapped over several lines can be found
    // as one piece, provided its lines follow each other in the drawing order.
    return text.simplified();
}

// The words of a PDF page that reach down into its footer: every word whose box
// goes below the top of the footer's page number and is not on the footer's line.
QStringList wordsReachingTheFooter(const QString& path, int page) {
    // The boxes measure y downwards from the top of the page, so a larger value is lower. Example:
    // with the footer's top at 800, a word from 790 to 803 is returned, as 803 > 800 and the tops
    // are 10 apart; a word from 800.2 to 811 is on the footer's own line and is not.
    const QString number = QString::number(page);
    const QString boxes =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), number,
                                          QStringLiteral("-l"), number, path, QStringLiteral("-")});
    // Captures the top, the bottom and the text of a word; the horizontal edges do not matter
    // here. Being static, the expression is compiled once for all pages.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"[^\"]*\" yMin=\"([^\"]*)\" xMax=\"[^\"]*\" yMax=\"([^\"]*)\">([^<]*)</word>"));
    struct Word {
        double top;
        double bottom;
        QString text;
    };
    std::vector<Word> words;
    for (const QRegularExpressionMatch& match : word.globalMatch(boxes))
        words.push_back({match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3)});
    // The first "Страница" in the tool's order is taken as the footer, so the calls used with this
    // helper should not contain that word themselves.
    const auto pageNumber =
        std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == u"Страница"; });
    // A missing footer gives a list that is not empty, so a caller comparing with an empty list
    // fails with this text rather than passing with nothing to measure against.
    if (pageNumber == words.end())
        return {QStringLiteral("no footer on page ") + number};
    const double footerTop = pageNumber->top;
    QStringList reaching;
    // The bottom edge decides whether a word reaches the footer; the tops decide whether it
    // belongs to the footer's line. Half a unit of tolerance allows for words of one line whose
    // boxes differ by a rounding.
    for (const Word& w : words)
        if (w.bottom > footerTop && std::abs(w.top - footerTop) > 0.5)
            reaching << w.text;
    return reaching;
}

// Reads the count from the "Pages:" line of pdfinfo. Without such a line the capture is empty and
// toInt() gives 0, which matches no real report.
int pdfPages(const QString& path) {
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    return pages.match(run(QStringLiteral("pdfinfo"), {path})).captured(1).toInt();
}

// The fonts pdffonts lists as not embedded.
QStringList fontsNotEmbedded(const QString& path) {
    QStringList missing;
    const QStringList lines = run(QStringLiteral("pdffonts"), {path}).split(u'\n', Qt::SkipEmptyParts);
    // The first two lines are the table's heading and its rule of dashes, so the fonts start at
    // the third.
    for (const QString& line : lines.mid(2)) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        // The columns are counted from the end, because a font type such as "CID TrueType"
        // contains a space and shifts those counted from the start. The last five words are emb,
        // sub, uni and the two numbers of the object, so the fifth from the end says whether the
        // font is embedded. A line too short to hold them is reported too.
        if (words.size() < 6 || words.at(words.size() - 5) != u"yes")
            missing << line;
    }
    return missing;
}

// CSV as office programs read it: ";" between fields, quoted fields with doubled quotes, CRLF lines.
QList<QStringList> parseCsv(const QString& text) {
    // A state machine over single characters. A field collects text until ";" or CRLF, and a row
    // is added at CRLF alone, so text after the last CRLF is not returned and every row must end
    // with one. Example: "a;""b""" followed by CRLF gives one row with the single field a;"b",
    // because the ";" lies inside the quotes and each doubled quote stands for one.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (quoted) {
            // A doubled quote has to be tested before a single one: the first quote of a pair
            // would otherwise end the quoted part. The ++at skips the second quote of the pair.
            if (c == u'"' && at + 1 < text.size() && text.at(at + 1) == u'"')
                field += text.at(++at);
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            // exchange() hands the finished field over and leaves an empty one for the next. Two
            // separators in a row therefore give an empty field, and columns keep their places.
            row << std::exchange(field, {});
        } else if (c == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n') {
            // Only CR followed by LF ends a row. Outside quotes, a CR or LF on its own falls
            // through to the last branch and becomes part of the field. The ++at below steps over
            // the LF.
            row << std::exchange(field, {});
            rows << std::exchange(row, {});
            ++at;
        } else {
            field += c;
        }
    }
    return rows;
}

// The heading expected in the PDF and the CSV: the key first, then the names seenCallColumnNames()
// gives, in its order. csvHoldsTheRowsTheGridShows also uses a name's position here as its
// position in a CSV row.
QStringList callColumns() {
    return QStringList{QStringLiteral("Код")} + seenCallColumnNames();
}

// The calls, and the reference lists holding what the first call names, so that it can be restored.
void fillCallsAndLists(TestDatabase& db) {
    fillCalls(db);
    // The two reference values match the specialization and action of the first call in
    // fillCalls(). deletedCallIsRestoredFromTheJournal_data removes one of them again to see the
    // restore mention it.
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Кардиологическая')"));
    db.exec(QStringLiteral("INSERT INTO Deistviy (\"Действие\") VALUES ('Госпитализирован')"));
}

// Deletes a call in the register, as the user does with "Удалить вызов"; returns its "Код" and its row.
QPair<QString, QString> deleteCall(const TestDatabase& db, int row) {
    // Clicking makes the row the current record, from which the key is read next. The key and the
    // stored row have to be taken before the deletion, after which neither can be read from the
    // table.
    clickRegisterRow(row);
    const QString key = Form2->ADOQuery1->text(Form2->ADOQuery1->fieldByName(QStringLiteral("Код")).index);
    const QStringList stored = db.rows(QStringLiteral("SELECT * FROM Vse WHERE \"Код\" = ?"), {key});
    choose(Form2, "Ydal");
    return {key, stored.join(u'\n')};
}

// Brings the change journal in front, which reads it the first time.
void showJournal(ReportWindow* window) {
    window->Views->setCurrentWidget(window->JournalTab);
}

// The grid's rows of the change journal, each row's cells joined with "|".
QStringList journalRows(ReportWindow* window) {
    // Reads the texts the user sees, through the model's display role, not the stored journal. The
    // cells come in the order time, table, key, operation, changes, so a text such as
    // "|Вызовы|5|Удаление|" with its bars matches whole cells and 5 cannot match 15.
    const QAbstractItemModel& model = *window->Entries->model();
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// Makes the grid's row holding the text current and chooses "Восстановить", answering its question.
void restoreEntry(ReportWindow* window, const QString& text, bool answer) {
    // Takes the topmost row that contains the text. The journal lists the newest entries first, so
    // among several matches this is the latest one.
    const QStringList rows = journalRows(window);
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const QString& row) { return row.contains(text); });
    QVERIFY2(found != rows.end(), qPrintable(text));
    const int row = int(found - rows.begin());
    window->Entries->setCurrentIndex(window->Entries->model()->index(row, 0));
    // The answer must be set before the click, because the question is asked and answered while
    // click() is still running.
    ErrorBox::setNextAnswerForTests(answer);
    click(window, "RestoreEntry");
}

// A folder on a disk with only the given room left: a tmpfs of its own, filled
// up. Where the tests cannot mount, a limit on the size of the files the
// process writes stands in while a step runs, and the reason becomes
// "File too large".
class FullDisk {
public:
    // The room must be smaller than the 256 KiB of the mounted disk, since fill() frees it by
    // cutting that much off a file that fills the disk. The small size also keeps the filling
    // short. A failed mount is no error: mounted_ stays false and run() uses the limit instead.
    explicit FullDisk(qint64 room)
        : room_(room) {
        mounted_ = privateMounts && mount("tmpfs", qPrintable(folder_.path()), "tmpfs", 0, "size=256k") == 0;
        if (mounted_)
            fill();
    }
    // The destructor's body runs before the members are destroyed, so the disk is detached before
    // folder_ removes its directory. MNT_DETACH lets the unmount succeed even if a file on it is
    // still open.
    ~FullDisk() {
        if (mounted_)
            umount2(qPrintable(folder_.path()), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    QString filePath(const QString& name) const { return folder_.filePath(name); }
    // What the system says when a write finds no room.
    // The toolkit words a full disk itself, in the program's language; other reasons are the system's.
    QString reason() const {
        return mounted_ ? QCoreApplication::translate("QIODevice", "No space left on device")
                        : QString::fromLocal8Bit(strerror(EFBIG));
    }
    // On a mounted disk this includes the filler, so compare with a list taken earlier instead of
    // with an empty one.
    QStringList files() const { return QDir(folder_.path()).entryList(QDir::Files); }

    // Runs the step with the shortage in force. With a real disk nothing needs doing. Otherwise
    // the limit holds for the whole process and for each file on its own, so the step should do
    // nothing but the save under test.
    void run(const std::function<void()>& step) const {
        if (mounted_)
            return step();
        // Going over the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write return the error EFBIG, which is what the program has to report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard limit stays, which is what allows an ordinary
        // process to raise the soft one again after the step.
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(room_);
        setrlimit(RLIMIT_FSIZE, &limited);
        step();
        setrlimit(RLIMIT_FSIZE, &saved);
    }

private:
    // Writes a filler until the disk is full, then gives back the room.
    void fill() {
        QFile filler(filePath(QStringLiteral("filler")));
        // Unbuffered, so that write() meets the full disk itself. With a buffer it would report
        // success and the loop below would not see where the room ended.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Ends at the first write that is short or fails. The position then tells how much really
        // fitted.
        while (filler.write(block) == block.size()) {
        }
        // Cutting the end off the filler frees the room. Memory for a tmpfs file is given in whole
        // pages, so the caller asks for a multiple of 4096; an odd number would leave a different
        // amount than asked for.
        filler.resize(filler.pos() - room_);
    }

    // In bytes: the space left free on the mounted disk, or the largest file that run() allows
    // without one.
    qint64 room_;
    QTemporaryDir folder_;
    bool mounted_ = false;
};

// The number as text, which is enough for the tests that compare it before and after an action.
QString journalCount(const TestDatabase& db) {
    return db.value(QStringLiteral("SELECT count(*) FROM Zhurnal"));
}

// Lays the printed text out with the toolkit in a column of the given width,
// and compares the lines the face gives the text, and how it paints them.
void compareWithToolkit(const TextFace& face, const QByteArray& text, const QString& printed,
                        Qt::Alignment alignment, double width) {
    // The face takes the UTF-8 bytes as stored, while the toolkit gets the text as it should be
    // printed. The two differ where the face cuts a long value short or where a line feed stands,
    // and the caller supplies both forms.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    QTextLayout layout(printed, face.font());
    QTextOption option(alignment);
    // Breaks between words where possible and inside a word that is wider than the column. This is
    // the rule the face has to follow too.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // createLine() has already counted the new line, so the current one has the index
        // lineCount() - 1 and the first starts at 0. Placing lines by the face's own spacing keeps
        // the comparison to breaks and glyphs, without the toolkit's line heights.
        line.setPosition(QPointF(0, (layout.lineCount() - 1) * face.lineSpacing()));
    }
    layout.endLayout();
    // A different number of lines ends the helper here, before any painting. Callers look at
    // QTest::currentTestFailed() to notice it.
    QCOMPARE(face.lines(view, width), layout.lineCount());
    // The units are drawn at an eighth of their size, so the image is width / 8 pixels plus a
    // margin for the origin and for ink that passes the column's edge. Example: a column 800 units
    // wide gives 100 + 40 = 140 pixels.
    QImage expected(int(width / 8) + 40, int(layout.lineCount() * face.lineSpacing() / 8) + 20,
                    QImage::Format_RGB32);
    QImage painted = expected;
    // Both images get the same background, scale and pen, so a difference can come from the text
    // drawing alone. fill() is needed first, as a new QImage has undefined pixels.
    for (QImage* image : {&expected, &painted}) {
        image->fill(Qt::white);
        QPainter painter(image);
        painter.scale(0.125, 0.125);
        painter.setPen(Qt::black);
        // At the scale of 1/8 this origin lies between pixels, at about 1.67 and 2.69, so a face
        // that rounded its positions differently from the toolkit would show in the antialiased
        // edges.
        const QPointF origin(13.37, 21.5);
        if (image == &expected)
            for (int line = 0; line < layout.lineCount(); ++line)
                layout.lineAt(line).draw(&painter, origin);
        else
            face.draw(painter, view, origin.x(), origin.y(), width, alignment, 0, layout.lineCount());
    }
    // Compares pixel by pixel. The width is part of the message because callers try many widths
    // for one text.
    QVERIFY2(painted == expected, qPrintable(QStringLiteral("%1 units wide").arg(width)));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test: it fills the table for the test it is named after, which then runs once for
// each row and reads its values with QFETCH.
class ReportsTest : public QObject {
    Q_OBJECT

private slots:
    void pdf_data();
    void pdf();
    void csvHoldsTheRowsTheGridShows_data();
    void csvHoldsTheRowsTheGridShows();
    void csvCellsThatWouldRunAsFormulasAreText_data();
    void csvCellsThatWouldRunAsFormulasAreText();
    void csvCarriesALongValueByteForByte_data();
    void csvCarriesALongValueByteForByte();
    void summaryCountsMatchTheDatabase_data();
    void summaryCountsMatchTheDatabase();
    void cancelledOutputLeavesNoFile_data();
    void cancelledOutputLeavesNoFile();
    void theReportAndItsFilesLetTheWindowsAnswer_data();
    void theReportAndItsFilesLetTheWindowsAnswer();
    void unwritableFileIsReported_data();
    void unwritableFileIsReported();
    void fullDiskLeavesNothingNewAndSaysWhy_data();
    void fullDiskLeavesNothingNewAndSaysWhy();
    void rowTallerThanAPageIsSplitNotCut();
    void textBreaksWhereTheToolkitBreaksIt_data();
    void textBreaksWhereTheToolkitBreaksIt();
    void longTextBreaksWhereTheToolkitBreaksItsPrintedPart_data();
    void longTextBreaksWhereTheToolkitBreaksItsPrintedPart();
    void longValueIsShownAndPrintedShortenedAndSavedWhole();
    void reportLeavesAPendingEditPending();
    void pendingValueIsLaidOutForItsRecordAlone();
    void previewPaintsOnlyThePagesInView();
    void printingWithoutAPrinterIsReported();
    void closedRegisterHasNoReport();
    void deletedCallIsRestoredFromTheJournal_data();
    void deletedCallIsRestoredFromTheJournal();
    void refusedRestoreChangesNothing_data();
    void refusedRestoreChangesNothing();
    void olderChangeIsRestoredOnlyOverWhatTheUserSaw_data();
    void olderChangeIsRestoredOnlyOverWhatTheUserSaw();
    void journalFilter_data();
    void journalFilter();
    void journalPdfAndCsvCarryTheChanges();

private:
    // One folder for the whole run, removed with the object. Files stay from test to test and row
    // to row, so a test that reuses a name removes the file before it saves.
    QTemporaryDir output_;
};

void ReportsTest::pdf_data() {
    // The type given here must be the same as in the test's QFETCH; Qt Test checks name and type
    // while running, not when compiling.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hasCalls");
    QTest::addColumn<bool>("hasSummary");
    QTest::newRow("journal and summary: the calls, then the summary on a page of its own")
        << QByteArray("ShowAll") << true << true;
    QTest::newRow("the journal alone has no summary") << QByteArray("ShowJournal") << true << false;
    QTest::newRow("the summary alone lists no calls") << QByteArray("ShowSummary") << false << true;
}

// Saves the report with the chosen content and reads the PDF back with outside tools. The same
// texts are expected or forbidden depending on the row: comparing contains() with hasCalls or
// hasSummary also fails when a part appears that was switched off.
void ReportsTest::pdf() {
    QFETCH(QByteArray, content);
    QFETCH(bool, hasCalls);
    QFETCH(bool, hasSummary);
    WindowSet set(fillCalls);
    // The command's name goes into the file name, so the three rows write three different files.
    const QString path = output_.filePath(QString::fromLatin1(content) + QStringLiteral(".pdf"));
    int pages = 0;
    whileReportShown([&](ReportWindow* window) {
        choose(window, content.constData());
        // The page count is read after the content was chosen, since that choice changes the
        // layout, and before the window closes and its layout goes.
        pages = window->reportLayoutForTests().pageCount();
        saveAs(window, "SavePdf", path);
    });
    QCOMPARE(set.errors.texts(), QStringList());
    QVERIFY(QFile::exists(path));
    QCOMPARE(pdfPages(path), pages);
    // The calls have to fill several pages, or the checks of repeated headings below would prove
    // little. The summary alone fits on one.
    QVERIFY2(hasCalls ? pages >= 4 : pages == 1, qPrintable(QString::number(pages)));
    QCOMPARE(fontsNotEmbedded(path), QStringList());

    // The heading block belongs to the first page. The 144 calls are the 4 described one by one in
    // fillCalls() and the 140 from its statement.
    const QString first = pdfText(path, 1);
    for (const QString& expected : {CallReport::title, QStringLiteral("Поиск: все вызовы"),
                                    QStringLiteral("Вызовов: 144"), QStringLiteral("Составлен: ")})
        QVERIFY2(first.contains(expected), qPrintable(expected));
    QString all;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(path, page);
        QVERIFY2(text.contains(QStringLiteral("Страница %1 из %2").arg(page).arg(pages)), qPrintable(text));
        QCOMPARE(wordsReachingTheFooter(path, page), QStringList());
        // With both parts, the last page is the summary and lists no calls. For 6 pages that makes
        // 1 to 5 journal pages; without a summary page 6 is one as well.
        const bool journalPage = hasCalls && (page < pages || !hasSummary);
        // Every page of calls heads its columns in the table's order, "Код" first.
        if (journalPage)
            QVERIFY2(text.contains(callColumns().join(u' ')),
                     qPrintable(QStringLiteral("page %1: %2").arg(page).arg(text)));
        // The added space keeps the last word of a page from joining the first word of the next.
        all += text + u' ';
    }
    for (const QString& call :
         {QStringLiteral("1 7 Кардиологическая 05.03.2024 08:15"),
          QStringLiteral("Ёлкина Анна Фёдоровна 24.12.1950"), QStringLiteral("05.03.2024 08:15")})
        QVERIFY2(all.contains(call) == hasCalls, qPrintable(call));
    // Each of the 36 calls at the long address prints all of its lines.
    QCOMPARE(all.count(longAddress.simplified()), hasCalls ? 36 : 0);
    for (const QString& summary : {QStringLiteral("Сводка"), QStringLiteral("По специализации бригады"),
                                   QStringLiteral("По действию бригады"), QStringLiteral("Итого 144 100,0")})
        QVERIFY2(all.contains(summary) == hasSummary, qPrintable(summary));
}

void ReportsTest::csvHoldsTheRowsTheGridShows_data() {
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QByteArray>("sort");
    QTest::addColumn<QString>("found");
    // A null search text tells showCalls() to leave the start-up result alone, and an empty sort
    // to choose no command.
    QTest::newRow("every call in the database's order") << QString() << QByteArray() << QString();
    QTest::newRow("a search's calls") << QStringLiteral("Лин") << QByteArray() << QString();
    QTest::newRow("a search's calls sorted by the patient's name")
        << QStringLiteral("л") << QByteArray("N9") << QString();
    QTest::newRow("every call sorted by address, a line break in one")
        << QString() << QByteArray("N8") << QString();
    QTest::newRow("the calls the find line shows of a search, sorted by patient")
        << QStringLiteral("Лин") << QByteArray("N9") << QStringLiteral("ЛЕНИНА");
}

// Compares the saved CSV with the grid cell by cell. The file holds stored values and the grid
// shows formatted ones, so each CSV field goes through the column's own displayText() before the
// comparison.
void ReportsTest::csvHoldsTheRowsTheGridShows() {
    QFETCH(QString, searchText);
    QFETCH(QByteArray, sort);
    QFETCH(QString, found);
    WindowSet set(fillCalls);
    showCalls(searchText, sort);
    // With a find text, the grid shows part of the search's calls. The PDF's heading must name
    // both the search and the find text, and the CSV further down must hold just the rows left in
    // the grid.
    if (!found.isEmpty()) {
        Form2->FindCalls->trigger();
        typeText(Form2->FindText, found);
        const QString pdf = output_.filePath(QStringLiteral("found.pdf"));
        QFile::remove(pdf);
        whileReportShown([&](ReportWindow* window) { saveAs(window, "SavePdf", pdf); });
        const QString said =
            QStringLiteral("Поиск: «%1»; из них найдены «%2» в любом столбце").arg(searchText, found);
        QVERIFY2(pdfText(pdf, 1).contains(said), qPrintable(pdfText(pdf, 1).left(300)));
        // Proves that the find line really hid something. Otherwise the comparison of the rows
        // below would pass without testing the narrowing.
        QVERIFY(Form2->DBGrid1->model()->rowCount() < Form2->ADOQuery1->recordCount());
    }
    const QByteArray bytes = savedCsv(output_.filePath(QStringLiteral("calls.csv")));
    QCOMPARE(set.errors.texts(), QStringList());
    // The UTF-8 byte order mark, by which office programs recognise the encoding. It is three
    // bytes long, hence mid(3) before parsing.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    // value(0) gives an empty list when nothing was parsed, so an empty file fails this comparison
    // rather than reading past the end.
    QCOMPARE(rows.value(0), callColumns());

    const Query& query = *Form2->ADOQuery1;
    const QAbstractItemModel& grid = *Form2->DBGrid1->model();
    // One row of the file is the heading. The size has to match before the loop, which reads
    // rows.at(row + 1) without a check of its own.
    QCOMPARE(rows.size() - 1, grid.rowCount());
    QVERIFY(grid.rowCount() > 3);
    for (int row = 0; row < grid.rowCount(); ++row) {
        for (int column = 0; column < callColumns().size(); ++column) {
            // Looked up by name, as a column's place in the file and its index in the query need
            // not be equal. The grid is addressed by field.index.
            const Field& field = query.fieldByName(callColumns().at(column));
            const QByteArray stored = rows.at(row + 1).at(column).toUtf8();
            // An empty CSV field is compared as a default Cell, that is, as no value; the file
            // does not tell a missing value from an empty text. The cell only views the bytes of
            // stored, which lives until the end of the pass.
            const Cell cell =
                stored.isEmpty() ? Cell() : Cell(std::string_view(stored.constData(), stored.size()));
            QCOMPARE(field.displayText(cell), grid.index(row, field.index).data().toString());
        }
    }
    // These bytes belong to the first call of fillCalls(), so they are looked for where no search
    // has narrowed the calls. They are checked raw because the parser would hide how the field was
    // quoted.
    if (searchText.isNull()) {
        QVERIFY2(bytes.contains(";\"ул. Садовая; д. 5, \"\"корп.\"\" 2\";"),
                 "a field with ';' and '\"' is quoted");
        QVERIFY2(bytes.contains(";2024-03-05 08:15:00;"), "dates are ISO");
    }
}

void ReportsTest::csvCellsThatWouldRunAsFormulasAreText_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("field");
// A macro rather than a function, because QStringLiteral accepts nothing but a literal.
#define ROW(name, address, field) QTest::newRow(name) << QStringLiteral(address) << QByteArray(field)
    ROW("a formula gets an apostrophe", "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0");
    ROW("a quoted formula gets it inside the quotes", "=HYPERLINK(\"http://x\";\"y\")",
        "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"");
    ROW("a text beginning with a plus", "+7 (900) 123-45-67", "'+7 (900) 123-45-67");
    ROW("a text beginning with a minus", "-кв. 5", "'-кв. 5");
    ROW("a text beginning with an at sign", "@SUM(1+1)", "'@SUM(1+1)");
    ROW("a text beginning with a tab", "\tул. Ленина", "'\tул. Ленина");
    // CR makes the field need quotes and so the apostrophe goes inside them, while the tab in the
    // row above needs no quotes.
    ROW("a text beginning with a carriage return", "\rул. Ленина", "\"'\rул. Ленина\"");
    // Signs alone do not decide: "-5" and "+12,5" are whole numbers or decimals and stay as they
    // are, while "-кв. 5" and the telephone number begin alike but are text.
    ROW("a negative number stays a number", "-5", "-5");
    ROW("a signed decimal stays a number", "+12,5", "+12,5");
    ROW("a date stays a date", "2024-03-05", "2024-03-05");
    ROW("an equals sign inside a text changes nothing", "дом 5 = корпус 2", "дом 5 = корпус 2");
#undef ROW
}

void ReportsTest::csvCellsThatWouldRunAsFormulasAreText() {
    QFETCH(QString, address);
    QFETCH(QByteArray, field);
    WindowSet set([&](TestDatabase& db) {
        addCall(db, 5, QStringLiteral("Линейная"), QStringLiteral("2024-03-05 08:15:00"), address,
                QStringLiteral("Иванов"), {}, {}, {});
    });
    const QByteArray bytes = savedCsv(output_.filePath(QStringLiteral("formulas.csv")));
    QCOMPARE(set.errors.texts(), QStringList());
    // The field is looked for between its two neighbours, separators included, so an extra
    // character before or after it fails as well. This relies on the address standing between the
    // call's date and the patient's name.
    QVERIFY2(bytes.contains(";2024-03-05 08:15:00;" + field + ";Иванов;"), bytes.constData());
}

void ReportsTest::csvCarriesALongValueByteForByte_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("field");
    // Each value is a piece repeated past the writer's chunks, so that quotes fall on both sides of their
    // edges; the field is the piece as written, repeated as often, by hand.
    const auto row = [](const char* name, const QByteArray& before, const QByteArray& piece,
                        const QByteArray& written, const QByteArray& opening, const QByteArray& closing) {
        // Enough to pass any chunk of moderate size: "ябв" takes 6 bytes in UTF-8 and gives
        // 900,000, and the piece with quotes takes 12 and gives 1,800,000, written as 15 each with
        // its three quotes doubled.
        constexpr int times = 150000;
        // The opening and closing parts stand once around the repeated piece. They hold what the
        // writer adds once per field: the surrounding quotes and the apostrophe after the opening
        // one.
        QTest::newRow(name) << before + piece.repeated(times) << opening + written.repeated(times) + closing;
    };
    row("letters alone are written as they are", "", "ябв", "ябв", "", "");
    row("quotes, separators and line breaks are quoted, the quotes doubled", "", "\"а;б\r\nв\"\"",
        "\"\"а;б\r\nв\"\"\"\"", "\"", "\"");
    row("a long formula gets its apostrophe", "=", "я+", "я+", "'=", "");
    row("a long quoted formula gets it inside the quotes", "=", "я\"", "я\"\"", "\"'=", "\"");
}

// A value far longer than its column, as another program may store it, comes out byte for byte.
void ReportsTest::csvCarriesALongValueByteForByte() {
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, field);
    WindowSet set([&](TestDatabase& db) {
        // The "-" is a value to be replaced. The statement below updates the row without a WHERE,
        // so this has to stay the database's one call.
        addCall(db, 5, QStringLiteral("Линейная"), QStringLiteral("2024-03-05 08:15:00"), QStringLiteral("-"),
                QStringLiteral("Иванов"), {}, {}, {});
        sqlite3* other = openOtherConnection(db.path());
        QCOMPARE(sqlite3_exec(other, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* store = nullptr;
        QCOMPARE(sqlite3_prepare_v2(other, "UPDATE Vse SET \"Адрес\" = ?", -1, &store, nullptr), SQLITE_OK);
        // Bound with its length rather than put into the SQL text, so the bytes arrive unchanged
        // whatever quotes they contain. SQLITE_TRANSIENT makes SQLite take its own copy.
        sqlite3_bind_text(store, 1, address.constData(), int(address.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(store), SQLITE_DONE);
        sqlite3_finalize(store);
        sqlite3_close(other);
    });
    const QByteArray bytes = savedCsv(output_.filePath(QStringLiteral("long.csv")));
    QCOMPARE(set.errors.texts(), QStringList());
    QVERIFY(bytes.contains(";2024-03-05 08:15:00;" + field + ";Иванов;"));
}

void ReportsTest::summaryCountsMatchTheDatabase_data() {
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("condition");
    QTest::newRow("every call, one without a specialization or action") << QString() << QStringLiteral("1");
    // The condition is the SQL equivalent of typing the search text, so the two columns of a row
    // must be changed together.
    QTest::newRow("a search's calls") << QStringLiteral("л") << QStringLiteral("FindField LIKE 'л%'");
}

// Counts the same calls twice, once by CallReport::tallies() and once by GROUP BY in the database,
// and compares the groups and the totals for both summary columns.
void ReportsTest::summaryCountsMatchTheDatabase() {
    QFETCH(QString, searchText);
    QFETCH(QString, condition);
    WindowSet set(fillCalls);
    // Sorting by a command must not influence the counts, so it is applied in both rows.
    showCalls(searchText, "N9");
    const CallReport report(*Form2->ADOQuery1, Form2->searchedText(), QDateTime::currentDateTime());
    const std::vector<CallReport::Tally> tallies = report.tallies();
    QCOMPARE(tallies.size(), 2u);
    // The order must be that of the tallies: the specialization first, then the action.
    const QString columns[] = {specialization, QStringLiteral("Действие")};
    for (int which = 0; which < 2; ++which) {
        // nullif() turns an empty text into NULL and coalesce() turns NULL into the report's own
        // words, so calls without a value form one group, as in the report. "GROUP BY 1" refers to
        // that computed column, not to the stored one.
        const QStringList expected = set.database.rows(
            QStringLiteral("SELECT coalesce(nullif(\"%1\", ''), ?), count(*) FROM Vse WHERE %2 "
                           "GROUP BY 1 ORDER BY 2 DESC, 1")
                .arg(columns[which], condition),
            {CallReport::noValue});
        QStringList counted;
        // Built in the form in which rows() returns a line, value and count joined with "|", so
        // that the two lists can be compared as text.
        for (const auto& [value, count] : tallies[std::size_t(which)].counts)
            counted << value + u'|' + QString::number(count);
        // Both lists are sorted the same way first, since the database and the report may order
        // texts differently. The test is about the counts and says nothing of the summary's order.
        std::sort(counted.begin(), counted.end());
        QStringList sortedExpected = expected;
        std::sort(sortedExpected.begin(), sortedExpected.end());
        QCOMPARE(counted, sortedExpected);
        // The total includes the calls without a value.
        QCOMPARE(tallies[std::size_t(which)].total,
                 set.database.value(QStringLiteral("SELECT count(*) FROM Vse WHERE ") + condition).toInt());
    }
}

void ReportsTest::cancelledOutputLeavesNoFile_data() {
    // cancelAt selects the question at which the output is stopped, with 1 standing for the last
    // question instead of the second; the test's progress function holds the rule.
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
    // An old file with known contents shows whether a cancelled save leaves alone what it was to
    // replace.
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const CallReport report(*Form2->ADOQuery1, {}, QDateTime::currentDateTime());
    const ReportLayout layout(report, ReportContent::CallsAndSummary);
    int asked = 0;
    // Cancels at the given question, or at the last one when cancelAt is 1.
    const Progress progress = [&](qint64 done, qint64 total) {
        return cancelAt == 1 ? done < total : asked++ < cancelAt;
    };
    const QString message =
        attempt([&] { pdf ? writePdf(layout, path, progress) : writeCsv(report, path, progress); });
    // Cancelling is the user's wish and not a failure, so no message may come out of it.
    QVERIFY(message.isEmpty());
    // Listing the folder, rather than testing the path, also catches a partly written file left
    // under a temporary name.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             existing ? QStringList{QStringLiteral("report")} : QStringList());
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
}

void ReportsTest::theReportAndItsFilesLetTheWindowsAnswer_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    // An empty command stands for opening the report itself, with nothing saved.
    QTest::newRow("the report window, until its pages are known") << ""
                                                                  << "";
    QTest::newRow("the report saved as PDF") << "SavePdf"
                                             << "report.pdf";
    QTest::newRow("the calls saved as CSV") << "SaveCsv"
                                            << "calls.csv";
}

// Working out the report's pages and writing its files give the windows their
// turns, before the progress bar shows as after; the report window shows once
// its pages are known, and a file takes its place once it is whole.
void ReportsTest::theReportAndItsFilesLetTheWindowsAnswer() {
    QFETCH(QString, command);
    QFETCH(QString, file);
    WindowSet set(fillCalls);
    QTemporaryDir folder;
    const QString path = folder.filePath(file);
    int turnsBefore = 0;
    // The callback counts the turns that the windows get before the result is there. For the
    // report that is while its window is not yet shown, and for a file while the path does not
    // exist. Zero would mean that the work went through without letting the windows answer.
    TurnWatch turns([&] {
        if (command.isEmpty() ? !shownReportWindow() : !QFile::exists(path))
            ++turnsBefore;
    });
    int pages = 0;
    whileReportShown([&](ReportWindow* window) {
        pages = window->reportLayoutForTests().pageCount();
        if (command.isEmpty())
            return;
        // Opening the report has already counted turns, as the file did not exist then either.
        // Starting again from 0 leaves those of the saving alone.
        turnsBefore = 0;
        saveAs(window, qPrintable(command), path);
    });
    QVERIFY(turnsBefore > 0);
    // Set inside the steps, so this also shows that they ran.
    QVERIFY(pages > 0);
    if (!command.isEmpty())
        QVERIFY(QFileInfo(path).size() > 0);
}

// The system's reason is worded for the user, and given to the administrator
// as the system gives it (the toolkit words a few in the program's language).
void ReportsTest::unwritableFileIsReported_data() {
    // The folder that is missing can be tested anywhere; the read-only disk needs the right to
    // mount.
    QTest::addColumn<bool>("readOnlyDisk");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("reason");
    QTest::newRow("a folder that is not there") << false << "такой папки нет" << ENOENT;
    QTest::newRow("a disk mounted read-only") << true << "диск или папка доступны только для чтения" << EROFS;
}

void ReportsTest::unwritableFileIsReported() {
    QFETCH(bool, readOnlyDisk);
    QFETCH(QString, words);
    QFETCH(int, reason);
    WindowSet set(fillCalls);
    const CallReport report(*Form2->ADOQuery1, {}, QDateTime::currentDateTime());
    QTemporaryDir disk;
    // MS_RDONLY makes writing fail with EROFS even for root, for whom removing the folder's write
    // permission would change nothing.
    if (readOnlyDisk &&
        !(privateMounts && mount("tmpfs", qPrintable(disk.path()), "tmpfs", MS_RDONLY, "") == 0))
        QSKIP("the test cannot mount a disk of its own here");
    // On the read-only disk the folder exists and refuses the file; in the other row it is the
    // subfolder "missing" that does not exist.
    const QString path =
        disk.filePath(readOnlyDisk ? QStringLiteral("calls.csv") : QStringLiteral("missing/calls.csv"));
    const QString message = attempt([&] { writeCsv(report, path, {}); });
    // Unmounted before the comparisons, since a failing one returns from the test and would leave
    // the disk mounted over the folder that QTemporaryDir then tries to remove.
    if (readOnlyDisk)
        umount2(qPrintable(disk.path()), MNT_DETACH);
    // The three texts go into one arg() call, which replaces all places in a single pass, so a "%"
    // followed by a digit in the path cannot be taken for a place to fill.
    QCOMPARE(message, QStringLiteral("Не удалось сохранить файл «%1»: %2. Выберите другую папку или сообщите "
                                     "администратору.\n\nДля администратора: %3")
                          .arg(path, words, qt_error_string(reason)));
    QVERIFY(!QFile::exists(path));
}

void ReportsTest::fullDiskLeavesNothingNewAndSaysWhy_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    QTest::newRow("a PDF a little larger than the room left")
        << QByteArray("SavePdf") << QStringLiteral("report.pdf") << false;
    QTest::newRow("a CSV a little larger than the room left")
        << QByteArray("SaveCsv") << QStringLiteral("report.csv") << false;
    QTest::newRow("a PDF that cannot be written keeps the file it would have replaced")
        << QByteArray("SavePdf") << QStringLiteral("report.pdf") << true;
}

void ReportsTest::fullDiskLeavesNothingNewAndSaysWhy() {
    QFETCH(QByteArray, command);
    QFETCH(QString, name);
    QFETCH(bool, existing);
    WindowSet set(fillCalls);
    // The same output where there is room tells how large it is; the disk
    // then has whole blocks of room for all but its last few kilobytes.
    const QString roomy = output_.filePath(name);
    QFile::remove(roomy);
    whileReportShown([&](ReportWindow* window) { saveAs(window, command, roomy); });
    const qint64 size = QFileInfo(roomy).size();
    // Guarantees at least one whole block of room below: the smallest size that passes, 8193,
    // gives (8193 - 1024) / 4096 = 1 block, so the failure comes during the writing and not at its
    // first byte.
    QVERIFY(size > 8192);
    const QByteArray old("old");
    // Rounds down to whole blocks after taking off 1024, so the room is 1024 to 5119 bytes less
    // than the file needs. Example: a size of 50,000 gives 48,976 / 4096 = 11 blocks, or 45,056
    // bytes, 4944 too few.
    FullDisk disk((size - 1024) / 4096 * 4096);
    const QString path = disk.filePath(name);
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // Taken after the old file was written, so it holds that file, if there is one, and the filler
    // on a mounted disk.
    const QStringList before = disk.files();
    // The shortage covers the whole showing of the report. The saving has to report it, clean up
    // and let the window close while the disk is still full.
    disk.run([&] { whileReportShown([&](ReportWindow* window) { saveAs(window, command, path); }); });
    QCOMPARE(set.errors.texts(),
             QStringList(QStringLiteral("Не удалось сохранить файл «%1»: %2.").arg(path, disk.reason())));
    // The same names as before means that neither the report nor a temporary file of it is left
    // behind.
    QCOMPARE(disk.files(), before);
    // Without an old file the path must not open, which gives empty bytes; with one, its contents
    // must be as they were.
    QFile file(path);
    QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), existing ? old : QByteArray());
}

void ReportsTest::rowTallerThanAPageIsSplitNotCut() {
    QStringList words;
    // Numbered words, so that one lost at a page break can be named and their order can be
    // checked.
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
    const ReportLayout layout(report, ReportContent::Calls);
    QVERIFY(layout.pageCount() >= 2);
    const QString path = output_.filePath(QStringLiteral("tall.pdf"));
    writePdf(layout, path, {});
    // Starts with a space, and each page adds one at its end, so every word searched for has a
    // space on both sides, even at a page's edge.
    QString text(u' ');
    for (int page = 1; page <= layout.pageCount(); ++page)
        text += pdfText(path, page) + u' ';
    qsizetype at = 0;
    for (const QString& word : words) {
        // The spaces keep "дом1" from being found in "дом10". The search starts again at the space
        // before the previous word, whose closing space may open the next word, so the words have
        // to be found in rising order.
        at = text.indexOf(u' ' + word + u' ', at);
        QVERIFY2(at >= 0, qPrintable(word));
    }
    // The next call must be printed after the last word of the tall one, neither lost nor drawn
    // ahead of it.
    QVERIFY(text.indexOf(QStringLiteral("Петров"), at) > 0);
}

void ReportsTest::textBreaksWhereTheToolkitBreaksIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    // The alignment travels through the data table as an int, a type the table knows without
    // registration, and is turned back in the test.
    const auto row = [](const char* name, const QString& text, Qt::Alignment alignment) {
        QTest::newRow(name) << text << int(alignment);
    };
    row("a six-digit code breaks inside the number", QStringLiteral("100000"), Qt::AlignRight);
    row("a centred letter", QStringLiteral("Ж"), Qt::AlignHCenter);
    row("an action wraps between its words", QStringLiteral("Отказ от госпитализации"), Qt::AlignLeft);
    // The rows from here on gather the places where breaking is easily done differently: stops,
    // hyphens, doubled spaces, mixed alphabets and letters whose ink is wider than their advance.
    row("an address keeps its stops and commas with their words",
        QStringLiteral("ул. Лесная, д. 108, кв. 67"), Qt::AlignLeft);
    row("a name with ё", QStringLiteral("Александров Андрей Семёнович"), Qt::AlignLeft);
    row("a word wider than the column, then short ones", QStringLiteral("Госпитализированная бригада и я"),
        Qt::AlignLeft);
    row("every Cyrillic letter",
        QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. "
                       "ЁЖИК ЩУКА ЪЫЬ ЭЮЯ"),
        Qt::AlignLeft);
    row("every Latin letter", QStringLiteral("The quick brown fox jumps over the lazy dog, 1234567890."),
        Qt::AlignRight);
    row("words ending in letters whose ink passes their advance", QStringLiteral("Surf or KIT, ПОРТ Kirk"),
        Qt::AlignLeft);
    row("the same, aligned right", QStringLiteral("Surf or KIT, ПОРТ Kirk"), Qt::AlignRight);
    row("the widest word last, its ink past its advance", QStringLiteral("a Surf"), Qt::AlignLeft);
    row("a hyphen", QStringLiteral("б-р Энтузиастов, д. 118"), Qt::AlignLeft);
    row("a stop inside a word", QStringLiteral("ул.Лесная,д.108"), Qt::AlignLeft);
    row("Latin and Cyrillic in one word", QStringLiteral("Aб Cд Eё"), Qt::AlignLeft);
    row("a line break", QStringLiteral("первая\nвторая строка"), Qt::AlignLeft);
    row("spaces at the ends and doubled", QStringLiteral(" два  пробела "), Qt::AlignLeft);
}

// The toolkit's own layout is the measure: at every width from a letter's to
// a line's, a text wider than the column takes as many lines as the toolkit
// gives it, and the face paints them as the toolkit does.
void ReportsTest::textBreaksWhereTheToolkitBreaksIt() {
    QFETCH(QString, text);
    QFETCH(int, alignment);
    const TextFace face(9, false);
    const QByteArray bytes = text.toUtf8();
    QString shown = text;
    // QTextLayout does not break at "\n"; it needs the Unicode line separator for a break inside
    // one layout. The face gets the original bytes with the line feed.
    shown.replace(u'\n', QChar::LineSeparator);
    // Widths from a letter's to a line's, and around where a word or a
    // character ends when a line begins at a word: each 1/64 unit beside that
    // edge, and the few units that a letter's ink may reach past it, so that
    // every break falls on both sides of its edge.
    std::vector<double> widths;
    // Widths from 20 units up to 100 mm, converted through 25.4 mm to the inch, each 1% wider than
    // the one before, so narrow columns are tried in finer steps than wide ones.
    for (double width = 20; width < 100 * ReportLayout::unitsPerInch / 25.4; width *= 1.01)
        widths.push_back(width);
    const QFontMetricsF metrics(face.font());
    // Goes through the starts of words and, from each, every possible end, measuring the piece
    // between. "100000" has one start and six ends, and with ten steps each that gives 60 more
    // widths. The steps are doubles, so -1 / 64 is a real fraction and not 0; 320 / 64 puts the
    // last one 5 units past the edge.
    for (qsizetype start = 0; start < shown.size(); ++start)
        if (start == 0 || shown.at(start - 1) == u' ')
            for (qsizetype end = start + 1; end <= shown.size(); ++end)
                for (const double step : {-2, -1, 0, 1, 2, 64, 128, 192, 256, 320})
                    widths.push_back(metrics.horizontalAdvance(shown.mid(start, end - start)) + step / 64);
    for (const double width : widths) {
        // A text as wide as its column by its characters' advances is one line, whatever its last
        // letter's ink; the toolkit may break it.
        if (!shown.contains(QChar::LineSeparator) && metrics.horizontalAdvance(shown) <= width)
            QCOMPARE(face.lines({bytes.constData(), std::size_t(bytes.size())}, width), 1);
        else
            compareWithToolkit(face, bytes, shown, Qt::Alignment(alignment), width);
        // A failed check inside compareWithToolkit() returns from there alone. Stopping here keeps
        // one wrong break from being reported again at hundreds of widths.
        if (QTest::currentTestFailed())
            return;
    }
}

void ReportsTest::longTextBreaksWhereTheToolkitBreaksItsPrintedPart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");
    QStringList words;
    for (int word = 1; word <= 700; ++word)
        words << QStringLiteral("дом%1").arg(word);
    // The 700 words make 4791 characters and the hyphened text in the next row 7999. Both are
    // under the 16,384 that are printed, so they are expected whole.
    QTest::newRow("words past the toolkit's first run") << words.join(u' ') << words.join(u' ');
    const QString hyphens = QStringLiteral("б-р ").repeated(2000).trimmed();
    QTest::newRow("a long text that the toolkit alone breaks") << hyphens << hyphens;
    QTest::newRow("a long word cut short, and its note")
        << QStringLiteral("начало ") + QString(20000, u'я') + QStringLiteral(" конец")
        << QStringLiteral("начало ") + QString(16377, u'я') +
               QStringLiteral("… [значение сокращено: напечатаны первые 16\u00a0384 из 20\u00a0013 символов, "
                              "полностью оно есть в CSV]");
}

// Of a long text, the face breaks what it can tell and leaves the rest to the
// toolkit; together they must be the toolkit's lines of what is printed.
void ReportsTest::longTextBreaksWhereTheToolkitBreaksItsPrintedPart() {
    QFETCH(QString, text);
    QFETCH(QString, printed);
    const TextFace face(9, false);
    // A narrow column, a middling one and a wide one, in millimetres, turned into layout units for
    // the face.
    for (const double millimetres : {8.0, 46.6, 100.0}) {
        compareWithToolkit(face, text.toUtf8(), printed, Qt::AlignLeft,
                           millimetres * ReportLayout::unitsPerInch / 25.4);
        if (QTest::currentTestFailed())
            return;
    }
}

void ReportsTest::longValueIsShownAndPrintedShortenedAndSavedWhole() {
    // 7 + 100,000 + 6 = 100,013 characters, the number expected in the printed note. The words at
    // both ends show which part of the value is present.
    const QString address = QStringLiteral("начало ") + QString(100000, u'я') + QStringLiteral(" конец");
    WindowSet set([&](TestDatabase& db) {
        addCall(db, 1, QStringLiteral("Линейная"), QStringLiteral("2024-03-05 08:15:00"), {},
                QStringLiteral("Иванов"), {}, {}, {});
        // The file refuses an address this long; another program that ignores its checks stored it.
        sqlite3* other = openOtherConnection(db.path());
        const QByteArray store =
            "PRAGMA ignore_check_constraints = ON; UPDATE Vse SET \"Адрес\" = '" + address.toUtf8() + "'";
        QCOMPARE(sqlite3_exec(other, store.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    });
    const int column = Form2->ADOQuery1->fieldByName(QStringLiteral("Адрес")).index;
    const QString cell = Form2->DBGrid1->model()->index(0, column).data().toString();
    // The grid shortens a value much more than the print does: the start is shown, an ellipsis
    // closes it, and fewer than 5000 characters remain.
    QVERIFY2(cell.startsWith(QStringLiteral("начало яяя")) && cell.endsWith(u'…') && cell.size() < 5000,
             qPrintable(cell.right(20)));

    const QString pdf = output_.filePath(QStringLiteral("long.pdf"));
    const QString csv = output_.filePath(QStringLiteral("long.csv"));
    QFile::remove(pdf);
    QFile::remove(csv);
    int pages = 0;
    // Both files are saved during one showing, from the same report, so the PDF's note that the
    // CSV has the full value is checked against its own companion.
    whileReportShown([&](ReportWindow* window) {
        pages = window->reportLayoutForTests().pageCount();
        saveAs(window, "SavePdf", pdf);
        saveAs(window, "SaveCsv", csv);
    });
    QCOMPARE(set.errors.texts(), QStringList());
    QString text;
    for (int page = 1; page <= pages; ++page)
        text += pdfText(pdf, page) + u' ';
    QVERIFY(text.contains(QStringLiteral("начало")));
    // Written with plain spaces although the report prints no-break ones, because pdfText() turns
    // both into the same.
    QVERIFY2(
        text.contains(QStringLiteral("… [значение сокращено: напечатаны первые 16 384 из 100 013 символов, "
                                     "полностью оно есть в CSV]")),
        qPrintable(text.right(300)));
    // The value's last word lies beyond the printed part; finding it would mean that the text was
    // not cut.
    QVERIFY(!text.contains(QStringLiteral("конец")));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A heading and one call. The address must come back with all its characters, and is compared
    // without printing it.
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(file.readAll().mid(3)));
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.at(1).at(callColumns().indexOf(QStringLiteral("Адрес"))) == address);
}

// Opening a report must neither save nor drop what is being typed. The edit is left half done on
// purpose, and the state, the box's text and the table are checked after the report has closed.
void ReportsTest::reportLeavesAPendingEditPending() {
    WindowSet set(fillCalls);
    Form2->DBEdit1->setFocus();
    Form2->DBEdit1->selectAll();
    typeText(Form2->DBEdit1, QStringLiteral("Реанимационная"));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    QString status;
    // Read while the window exists; comparing it outside also shows that the report was made
    // although an edit was pending.
    whileReportShown([&](ReportWindow* window) { status = window->StatusBar1->currentMessage(); });
    QVERIFY2(status.startsWith(QStringLiteral("Страница 1 из ")), qPrintable(status));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    QCOMPARE(Form2->DBEdit1->text(), QStringLiteral("Реанимационная"));
    // The stored row must not hold the new value: a report that posted the edit in order to show
    // it would give 1 here.
    QCOMPARE(
        set.database.value(
            QStringLiteral("SELECT count(*) FROM Vse WHERE \"%1\" = 'Реанимационная'").arg(specialization)),
        QStringLiteral("0"));
    QCOMPARE(set.errors.texts(), QStringList());
}

// The record being edited is laid out with the value typed into it, while
// the other calls that hold its stored value keep their own lines.
void ReportsTest::pendingValueIsLaidOutForItsRecordAlone() {
    WindowSet set(fillCalls);
    // Opens and closes the report once per call and returns its pages. It is used before and after
    // the edit, so the two counts differ by the edit alone.
    const auto pageCount = [] {
        int pages = 0;
        whileReportShown([&](ReportWindow* window) { pages = window->reportLayoutForTests().pageCount(); });
        return pages;
    };
    const int pages = pageCount();
    // Call 2, one of the 121 calls of "Линейная".
    clickRegisterRow(1);
    // Showing the report took the activation away from the register. Typed keys and focus changes
    // need an active window.
    Form2->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    Form2->DBEdit1->setFocus();
    Form2->DBEdit1->selectAll();
    typeText(Form2->DBEdit1,
             QStringLiteral("Специализированная психиатрическая выездная бригада скорой помощи"));
    // Leaving the edit writes its text into the record, which stays pending.
    Form2->DBGrid1->setFocus();
    // Confirms the starting point: the text has reached the record and is not yet saved.
    QVERIFY(Form2->ADOQuery1->modified());
    const int pagesWithTheEdit = pageCount();
    // The longer text may push one record over a page's end, adding a page at most. Applied to all
    // 121 calls that share the stored value, its extra lines would add up to far more.
    QVERIFY2(pagesWithTheEdit >= pages && pagesWithTheEdit <= pages + 1,
             qPrintable(QStringLiteral("%1 pages, %2 before the edit").arg(pagesWithTheEdit).arg(pages)));
    QCOMPARE(set.errors.texts(), QStringList());
}

void ReportsTest::previewPaintsOnlyThePagesInView() {
    WindowSet set(fillCalls);
    whileReportShown([&](ReportWindow* window) {
        PageView* view = window->Preview;
        const int pages = window->reportLayoutForTests().pageCount();
        QVERIFY(pages >= 4);
        // Painting happens in a later event, so the check is repeated until it has taken place
        // instead of being made once.
        QTRY_VERIFY(view->paintedPages() > 0);
        // At the top of the report no more than two pages may have been painted, of at least four.
        QVERIFY2(view->paintedPages() <= 2, qPrintable(QString::number(view->paintedPages())));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        // One arg() fills both %1, so this waits for "the last page of as many", that is, until
        // the scrolling has arrived.
        QTRY_COMPARE(window->StatusBar1->currentMessage(), QStringLiteral("Страница %1 из %1").arg(pages));
        // Still fewer than the total: jumping to the end must not paint the pages passed over.
        QVERIFY(view->paintedPages() < pages);
    });
}

void ReportsTest::printingWithoutAPrinterIsReported() {
    // With a printer present the command would go on to print, so the message can be tested on
    // machines without one alone.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("this machine has a printer");
    WindowSet set(fillCalls);
    whileReportShown([](ReportWindow* window) { choose(window, "PrintReport"); });
    QCOMPARE(set.errors.texts(),
             QStringList{QStringLiteral("Печать невозможна: в системе не установлен ни один принтер.")});
}

void ReportsTest::closedRegisterHasNoReport() {
    WindowSet set(fillCalls);
    // Renaming the table behind the program's back makes its next search fail and leaves the query
    // closed, the state this test needs.
    set.database.exec(QStringLiteral("ALTER TABLE Vse RENAME TO Vse_old"));
    showCalls(QStringLiteral("Лин"), {});
    QCOMPARE(set.errors.take(), QStringList{QStringLiteral("no such table: Vse.")});
    // Chosen directly and not through whileReportShown(), which would fail because no report
    // window appears.
    choose(Form2, "N4");
    // Only the second message is expected, so the take() above must have emptied the list.
    QCOMPARE(set.errors.take(),
             QStringList{QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.")});
    QVERIFY(!shownReportWindow());
}

void ReportsTest::deletedCallIsRestoredFromTheJournal_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("question");
    // The %1 stays in the text and is filled in the test, because the call's number is not known
    // until the call has been deleted.
    const QString question = QStringLiteral("Восстановить удалённый вызов № %1?");
    QTest::newRow("OK puts the call back with its own number") << true << QString() << question;
    QTest::newRow("Cancel leaves it deleted") << false << QString() << question;
    // The calls never require their values to be in the lists.
    QTest::newRow("OK puts back a call whose specialization has left its list, as it was")
        << true << QStringLiteral("DELETE FROM Specializaciy WHERE \"Специализация\" = 'Кардиологическая'")
        << QStringLiteral("Специализации «Кардиологическая» больше нет в справочнике; вызов вернётся таким, "
                          "каким был. ") +
               question;
}

// Deletes the first call, restores it from the journal and checks four places: the question asked,
// the row in the table, the journal's list and the register's own rows. The same steps with Cancel
// must change nothing.
void ReportsTest::deletedCallIsRestoredFromTheJournal() {
    QFETCH(bool, answer);
    QFETCH(QString, meanwhile);
    QFETCH(QString, question);
    WindowSet set(fillCallsAndLists);
    // Runs before the deletion, so the call's specialization may be gone from its list already
    // when the call is deleted.
    if (!meanwhile.isEmpty())
        set.database.exec(meanwhile);
    const auto [key, stored] = deleteCall(set.database, 0);
    // The call's values in the order of its columns, so the brigade and the patient come first.
    const QString values =
        u'|' + seenCallDescribed({{QStringLiteral("Номер бригады"), QStringLiteral("7")},
                                  {specialization, QStringLiteral("Кардиологическая")},
                                  {QStringLiteral("Дата вызова"), QStringLiteral("05.03.2024 08:15:00")},
                                  {QStringLiteral("Адрес"), QStringLiteral("ул. Садовая; д. 5, \"корп.\" 2")},
                                  {QStringLiteral("ФИО пациента"), QStringLiteral("Ёлкина Анна Фёдоровна")},
                                  {QStringLiteral("Дата рождения"), QStringLiteral("24.12.1950")},
                                  {QStringLiteral("Пол"), QStringLiteral("Ж")},
                                  {QStringLiteral("Действие"), QStringLiteral("Госпитализирован")}});
    // Copied out while the window is open, since its models are not to be used after it has
    // closed.
    QStringList before, after;
    QString status;
    whileReportShown([&](ReportWindow* window) {
        // The choice of the report's content applies to the calls and must be switched off while
        // the journal is in front.
        QVERIFY(window->ShowAll->isEnabled());
        showJournal(window);
        QVERIFY(!window->ShowAll->isEnabled());
        // Watches the model from here on, so the change of its rows by the restore is checked for
        // correct signals and indexes too.
        QAbstractItemModelTester tester(window->Entries->model());
        before = journalRows(window);
        QVERIFY2(before.value(0).contains(QStringLiteral("|Вызовы|%1|Удаление|").arg(key)),
                 qPrintable(before.value(0)));
        QVERIFY2(before.value(0).contains(QStringLiteral("|Удаление") + values), qPrintable(before.value(0)));
        restoreEntry(window, QStringLiteral("|Вызовы|%1|Удаление|").arg(key), answer);
        after = journalRows(window);
        status = window->EntriesStatus->text();
    });
    QCOMPARE(set.errors.texts(), QStringList{question.arg(key)});
    // Empty when the call is still deleted. Otherwise it is compared with the text read before the
    // deletion, number included.
    const QString now =
        set.database.rows(QStringLiteral("SELECT * FROM Vse WHERE \"Код\" = ?"), {key}).join(u'\n');
    if (!answer) {
        QVERIFY(now.isEmpty());
        QCOMPARE(after, before);
        QCOMPARE(status, QStringLiteral("Восстановление отменено, в базе ничего не изменено. Записей: %1")
                             .arg(before.size()));
        return;
    }
    QCOMPARE(now, stored);
    // The restore adds one entry at the top and leaves the older ones, the deletion among them, as
    // they were.
    QCOMPARE(after.size(), before.size() + 1);
    QVERIFY2(after.first().contains(QStringLiteral("|Вызовы|%1|Восстановление").arg(key) + values),
             qPrintable(after.first()));
    QCOMPARE(after.mid(1), before);
    QCOMPARE(status, QStringLiteral("Вызов № %1 восстановлен; главная форма покажет его после следующего "
                                    "поиска. Записей: %2")
                         .arg(key)
                         .arg(after.size()));
    // The register read its rows before the restore; its next search finds the call.
    const Query& calls = *Form2->ADOQuery1;
    const int keyColumn = calls.fieldByName(QStringLiteral("Код")).index;
    const auto registerHas = [&] {
        for (int row = 0; row < calls.recordCount(); ++row)
            if (calls.displayText(row, keyColumn) == key)
                return true;
        return false;
    };
    // The restore does not refresh the register, as its status text says. If it did, this check
    // and that text would both have to change.
    QVERIFY(!registerHas());
    showCalls(QStringLiteral("кард"), {});
    QVERIFY(registerHas());
}

void ReportsTest::refusedRestoreChangesNothing_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("boxes");
    const QString question = QStringLiteral("Восстановить удалённый вызов № %1?");
    // Each row runs one statement after the deletion and then tries to restore an entry. The boxes
    // list all that the user sees, so a question that should not be asked fails as well.
    QTest::newRow("a deleted call whose number was taken again")
        << QStringLiteral("INSERT INTO Vse (\"Код\", \"Адрес\") VALUES (%1, 'ул. Новая')")
        << QStringLiteral("|Вызовы|%1|Удаление|")
        << QStringList{question, QStringLiteral("Вызов № %1 уже есть; восстанавливать нечего.")};
    QTest::newRow("an insert has nothing to put back, and no question is asked")
        << QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Новая')")
        << QStringLiteral("|Добавление|Номер бригады: пусто; Специализация бригады: пусто; Дата вызова: "
                          "пусто; Адрес: «ул. Новая»")
        << QStringList{
               QStringLiteral("Добавление нельзя восстановить: восстанавливаются удаления и изменения.")};
    // Inserting a call under a number that was deleted before is recorded as a restore, which is
    // how a plain INSERT gives the entry this row needs.
    QTest::newRow("a restore has nothing to put back either, and says what does")
        << QStringLiteral("INSERT INTO Vse (\"Код\", \"Адрес\") VALUES (%1, 'ул. Новая')")
        << QStringLiteral("|Вызовы|%1|Восстановление|")
        << QStringList{QStringLiteral("Эта запись журнала уже вернула вызов № %1; восстанавливать нечего. "
                                      "После нового удаления восстанавливайте запись «Удаление».")};
}

void ReportsTest::refusedRestoreChangesNothing() {
    QFETCH(QString, meanwhile);
    QFETCH(QString, entry);
    QFETCH(QStringList, boxes);
    WindowSet set(fillCallsAndLists);
    const QString key = deleteCall(set.database, 0).first;
    // Not every row names the deleted call's number.
    const auto withKey = [&key](QString text) { return text.replace(QStringLiteral("%1"), key); };
    set.database.exec(withKey(meanwhile));
    // Taken after the statement above, so the comparison further down shows what the refused
    // restore did and not what the statement did.
    const QStringList calls = set.database.rows(QStringLiteral("SELECT * FROM Vse ORDER BY \"Код\""));
    const QString entries = journalCount(set.database);
    QStringList before, after;
    whileReportShown([&](ReportWindow* window) {
        showJournal(window);
        before = journalRows(window);
        // The answer is OK wherever a question comes up, so it is the refusal and not a Cancel
        // that keeps the data as it was.
        restoreEntry(window, withKey(entry), true);
        after = journalRows(window);
    });
    for (QString& box : boxes)
        box = withKey(box);
    QCOMPARE(set.errors.texts(), boxes);
    QCOMPARE(after, before);
    QCOMPARE(set.database.rows(QStringLiteral("SELECT * FROM Vse ORDER BY \"Код\"")), calls);
    // The grid could hide an entry through its filter; the count in the table shows that none was
    // written.
    QCOMPARE(journalCount(set.database), entries);
}

void ReportsTest::olderChangeIsRestoredOnlyOverWhatTheUserSaw_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("address");
    QTest::newRow("OK puts back the older address over the later one it showed") << true << "addr6";
    QTest::newRow("Cancel keeps the later address") << false << "C";
}

// Call 6's address went addr6 → B → C in another client; restoring addr6 → B
// shows C, which it would undo, before it writes anything.
void ReportsTest::olderChangeIsRestoredOnlyOverWhatTheUserSaw() {
    QFETCH(bool, answer);
    QFETCH(QString, address);
    WindowSet set;
    // The insert and the two updates each leave their own journal entry. The one restored is the
    // first update, which a later one has covered.
    set.database.exec(QStringLiteral("INSERT INTO Vse (\"Код\", \"Адрес\") VALUES (6, 'addr6')"));
    set.database.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'B'"));
    set.database.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = 'C'"));
    whileReportShown([&](ReportWindow* window) {
        showJournal(window);
        // The text with both values picks the update from addr6 to B; the later update reads B to
        // C and does not match.
        restoreEntry(window, QStringLiteral("|Изменение|Адрес: «addr6» → «B»"), answer);
    });
    // The question has to name three things: the value there now, the one coming back and the one
    // that would be lost. It is expected with Cancel too, as it is asked before anything is
    // written.
    QCOMPARE(set.errors.texts(), QStringList{QStringLiteral(
                                     "После этой записи журнала вызов № 6 изменили снова: Адрес: сейчас «C», "
                                     "вернётся «addr6», потеряется «C». Вернуть вызов № 6 значения, которые "
                                     "были до изменения?")});
    QCOMPARE(set.database.rows(QStringLiteral("SELECT \"Адрес\" FROM Vse")), QStringList{address});
}

void ReportsTest::journalFilter_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("callNumber");
    QTest::addColumn<QStringList>("expected");
    // An invalid date stands for a limit that is switched off.
    const QDate none;
    const QString march5 = QStringLiteral("Вызовы|901|Удаление");
    const QString march8 = QStringLiteral("Вызовы|902|Изменение");
    const QString list = QStringLiteral("Специализации бригад|901|Удаление");
    // Both limits are the same day and the entry of that day's noon is expected, so the end day
    // belongs to the period.
    QTest::newRow("one day") << QDate(2024, 3, 5) << QDate(2024, 3, 5) << QString() << QStringList{march5};
    QTest::newRow("a period, newest first, every table")
        << QDate(2024, 3, 1) << QDate(2024, 3, 10) << QString() << QStringList{list, march8, march5};
    QTest::newRow("a period's end alone") << none << QDate(2024, 3, 6) << QString() << QStringList{march5};
    // Call 901 was deleted in March, so April's insert of it is a restore,
    // even where the period leaves the deletion out.
    const QString april = QStringLiteral("Вызовы|901|Восстановление");
    // The spaces around the number are typed on purpose and must not matter. Number 901 is also
    // used by a row of the specializations, which has to be left out.
    QTest::newRow("a call number picks that call, not a list's row of the same number")
        << none << none << QStringLiteral(" 901 ") << QStringList{april, march5};
    QTest::newRow("a call number within a period")
        << QDate(2024, 3, 6) << none << QStringLiteral("901") << QStringList{april};
}

void ReportsTest::journalFilter() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, callNumber);
    QFETCH(QStringList, expected);
    WindowSet set;
    // Entries of other days, at noon so that any time zone keeps their date.
    set.database.exec(QStringLiteral(
        "INSERT INTO Zhurnal (\"Время\", \"Таблица\", \"Код\", \"Операция\", \"Было\", \"Стало\") VALUES "
        "('2024-03-05 12:00:00.000', 'Vse', 901, 'DELETE', '{\"Адрес\":\"ул. Ленина\"}', NULL), "
        "('2024-03-08 12:00:00.000', 'Vse', 902, 'UPDATE', '{\"Пол\":null}', '{\"Пол\":\"М\"}'), "
        "('2024-03-09 12:00:00.000', 'Specializaciy', 901, 'DELETE', '{\"Специализация\":\"Линейная\"}', "
        "NULL), "
        "('2024-04-01 12:00:00.000', 'Vse', 901, 'INSERT', NULL, '{\"Адрес\":\"ул. Ленина\"}')"));
    QStringList shown;
    QString selection;
    whileReportShown([&](ReportWindow* window) {
        showJournal(window);
        // Set in both directions, not just when there is a date: the journal opens with a start
        // six days back, as journalPdfAndCsvCarryTheChanges expects, and leaving that on would
        // hide these entries of 2024.
        window->PeriodFrom->setChecked(from.isValid());
        if (from.isValid())
            window->FromDate->setDate(from);
        window->PeriodTo->setChecked(to.isValid());
        if (to.isValid())
            window->ToDate->setDate(to);
        window->CallNumber->setText(callNumber);
        click(window, "ShowEntries");
        // Sections 1 to 3 are the table, the number and the operation. The time before them and
        // the changes after them are left out of the comparison.
        for (const QString& row : journalRows(window))
            shown << row.section(u'|', 1, 3);
    });
    QCOMPARE(set.errors.texts(), QStringList());
    QCOMPARE(shown, expected);
}

// Filters the journal down to one deletion, saves it in both forms and reads the files back. On
// the way it enters a call number that is not a number, which must give a message and leave the
// window usable.
void ReportsTest::journalPdfAndCsvCarryTheChanges() {
    WindowSet set(fillCalls);
    const QString key = deleteCall(set.database, 0).first;
    const QString pdf = output_.filePath(QStringLiteral("journal.pdf"));
    const QString csv = output_.filePath(QStringLiteral("journal.csv"));
    QString badNumber;
    whileReportShown([&](ReportWindow* window) {
        showJournal(window);
        window->CallNumber->setText(QStringLiteral("№5"));
        click(window, "ShowEntries");
        // Copied at once, while the message is surely the latest; the total of one, checked later,
        // shows that the valid number and both saves added none.
        badNumber = set.errors.last();
        window->CallNumber->setText(key);
        click(window, "ShowEntries");
        saveAs(window, "SavePdf", pdf);
        saveAs(window, "SaveCsv", csv);
    });
    QCOMPARE(badNumber, QStringLiteral("«№5» не номер вызова: впишите число."));
    QCOMPARE(set.errors.texts().size(), 1);
    QCOMPARE(pdfPages(pdf), 1);

    const QString name = QStringLiteral("ФИО пациента: «Ёлкина Анна Фёдоровна»");
    const QString text = pdfText(pdf, 1);
    for (const QString& expected :
         {JournalReport::title,
          QStringLiteral("Отбор: с %1, вызов № %2")
              .arg(QDate::currentDate().addDays(-6).toString(u"dd.MM.yyyy"), key),
          QStringLiteral("Записей: 1"), QStringLiteral("Удаление"), name, QStringLiteral("Страница 1 из 1")})
        QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
    QCOMPARE(fontsNotEmbedded(pdf), QStringList());

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    QCOMPARE(rows.size(), 2);
    // The five headings in the order of the journal's columns; the checks of the row below use the
    // same positions.
    QCOMPARE(rows.at(0),
             (QStringList{QStringLiteral("Время"), QStringLiteral("Таблица"), QStringLiteral("Код"),
                          QStringLiteral("Операция"), QStringLiteral("Изменения")}));
    // Columns 1 to 3. The time in column 0 is the moment of the deletion and cannot be known
    // beforehand, so it is checked for its form alone.
    QCOMPARE(rows.at(1).mid(1, 3), (QStringList{QStringLiteral("Вызовы"), key, QStringLiteral("Удаление")}));
    QVERIFY2(rows.at(1).at(4).contains(name), qPrintable(rows.at(1).at(4)));
    // The address has a separator and quotes, so finding it here shows that the journal's CSV was
    // quoted correctly and survived the parsing.
    QVERIFY2(rows.at(1).at(4).contains(QStringLiteral("Адрес: «ул. Садовая; д. 5, \"корп.\" 2»")),
             qPrintable(rows.at(1).at(4)));
    QVERIFY(QDateTime::fromString(rows.at(1).at(0), u"dd.MM.yyyy hh:mm:ss").isValid());
}

// Provides main() with an application object for the widgets. The class is defined in a .cpp file,
// so the code that moc makes for it has to be included after it.
QTEST_MAIN(ReportsTest)
#include "tst_reports.moc"
