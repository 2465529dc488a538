/*
 * Tests the program's window behaviour from outside: error box texts and fonts, modal and modeless
 * showing, start-up failures and shutdown. Tests that need windows build them for themselves,
 * mostly through a WindowSet, and then reach them through the global pointers Form2 to Form6. A
 * modal call blocks the test, so the checks for it are queued on a zero timer first and run inside
 * the modal loop that the call starts. They leave their findings in local variables, which the
 * test compares once the call has returned. Error boxes are real ones in some tests and go to a
 * recorder in others, and that choice is shared state that a test sets before it provokes an
 * error.
 */
#include "WindowSet.h"

#include "program/ProgramWindows.h"

#include "app/ErrorBox.h"
#include "app/StartupFailure.h"
#include "db/Error.h"
#include "references/Unit3.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontInfo>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Runs a step inside the next modal loop, once it has started. A check that
// fails returns from the step early; closing whatever is still modal then
// lets the test report the failure instead of waiting for its timeout.
void whileModal(const std::function<void()>& step) {
    // The timer cannot fire before an event loop runs, so this must be called before the ShowModal
    // it is meant for. The step is captured by copy, because the caller's function object may be a
    // temporary that is gone by then.
    QTimer::singleShot(0, [step] {
        step();
        // The pointers are read when the timer fires, so a window the step has already closed is
        // no longer modal and is passed over.
        for (Form* form : std::initializer_list<Form*>{Form2, Form3, Form4, Form5, Form6})
            if (form && form->isModal())
                form->close();
    });
}

// Dismisses the next real box once it is shown, and returns it for a look first.
void dismissNextBox(const std::function<void(QMessageBox*)>& look) {
    QTimer::singleShot(0, [look] {
        // Looked up only now, as the box does not exist yet when the timer is set.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed QVERIFY returns from this lambda alone, not from the test, so callers also
        // compare what the look has stored.
        QVERIFY(box);
        look(box);
        // The click ends the box's own loop, and the call that showed it returns. The box may be
        // gone after that, so the look comes first.
        box->button(QMessageBox::Ok)->click();
    });
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for the slot without that ending, which then runs once for each row.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void fullStopRule_data();
    void fullStopRule();
    void captionRule_data();
    void captionRule();
    void errorBoxShowsTheRealBox();
    void errorBoxStandsOverTheWindowJustShown();
    void oneFontForWindowsMenusAndBoxes();
    void toolkitButtonsReadInRussian();
    void modelessOperations_data();
    void modelessOperations();
    void modalShowingDisablesTheVisibleWindows();
    void windowShownFromAModalWindowStaysUsable();
    void operationsOnAWindowTheModalDisabled();
    void closeBoxRunsClose();
    void closingTheMainWindowEndsTheProgram();
    void everyWindowIsAnUnownedTopLevelWindow();
    void openFailureIsShownAndStartUpGoesOn();
    void missingEditorColumnEndsStartUp();
    void shutdownDropsAPendingRecord();
    void shutdownDestroysWindowsInReverseOrder();
};

// Each row: a message, as the error box shows it, and as the start-up
// failure display shows it, which closes only what ends without a full stop.
void ShellTest::fullStopRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("shownAtStartup");
// QStringLiteral needs a literal as its argument, so the rows go through a macro, not a function.
#define ROW(name, message, shown, atStartup)                                                                 \
    QTest::newRow(name) << QStringLiteral(message) << QStringLiteral(shown) << QStringLiteral(atStartup)
    ROW("an empty message stays empty", "", "", "");
    ROW("a Latin letter gets a full stop", "database is locked", "database is locked.",
        "database is locked.");
    ROW("a Cyrillic letter gets a full stop", "Ошибка", "Ошибка.", "Ошибка.");
    ROW("a digit gets a full stop", "code 12", "code 12.", "code 12.");
    ROW("a question mark gets a full stop", "Delete record?", "Delete record?.", "Delete record?.");
    ROW("a colon gets a full stop", "Reason:", "Reason:.", "Reason:.");
    ROW("a full stop is not doubled", "Done.", "Done.", "Done.");
    // The one place where the two displays part: after an apostrophe or a closing bracket the box
    // adds nothing, while the start-up text still adds its full stop.
    ROW("an apostrophe ends it as it is, but not at start-up", "Field 'Пол'", "Field 'Пол'", "Field 'Пол'.");
    ROW("a closing bracket ends it as it is, but not at start-up", "(code 12)", "(code 12)", "(code 12).");
#undef ROW
}

void ShellTest::fullStopRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(QString, shownAtStartup);
    QCOMPARE(ErrorBox::text(message), shown);
    // The start-up text has the exception and module on its first line and the message on its
    // second. Section 1 to 1, counted from zero, picks that second line.
    QCOMPARE(startupFailureText(DatabaseError(message)).section(QStringLiteral("\r\n"), 1, 1),
             shownAtStartup);
}

void ShellTest::captionRule_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("caption");
    QTest::newRow("a plain name stays as it is") << "ambulog"
                                                 << "ambulog";
    // Two dots tell the first from the last: a cut at the last one would leave "ambulog.bin".
    QTest::newRow("the name ends at its first dot") << "ambulog.bin.old"
                                                    << "ambulog";
    QTest::newRow("capitals after the first letter go to lower case") << "AmbuLOG"
                                                                      << "Ambulog";
    // The extension goes, "a" is kept as it is and "MBULOG" goes to lower case, which gives
    // "ambulog".
    QTest::newRow("a lower-case first letter stays lower case") << "aMBULOG.EXE"
                                                                << "ambulog";
}

void ShellTest::captionRule() {
    QFETCH(QString, executable);
    QFETCH(QString, caption);
    QCOMPARE(ErrorBox::title(executable), caption);
}

void ShellTest::errorBoxShowsTheRealBox() {
    QString title, text;
    // The starting values differ from the expected ones, so the comparisons below fail if the look
    // never ran.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    Qt::TextFormat format = Qt::AutoText;
    dismissNextBox([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        buttons = int(box->buttons().size());
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    });
    ErrorBox::show(
        DatabaseError(QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset")));
    // The caption comes from the name of the running executable, here the test itself.
    QCOMPARE(title, QStringLiteral("tst_shell"));
    QCOMPARE(text, QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);
    // A pasted "<b>12</b>" in a message is text, not markup.
    QCOMPARE(format, Qt::PlainText);
    // Set back so that the next comparison cannot pass on the value read from the first box.
    format = Qt::AutoText;
    // dismissNextBox presses OK, but this question has to be answered with Cancel for ask to
    // return false.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!ErrorBox::ask(QStringLiteral("<b>Delete record?</b>")));
    QCOMPARE(format, Qt::PlainText);

    bool shown = false;
    // Abort ends an operation without a message, so show must not reach the recorder. The recorder
    // is taken out before the check, because it refers to a local variable and a failing check
    // returns at once.
    ErrorBox::setRecorderForTests([&](const QString&, const QString&) { shown = true; });
    ErrorBox::show(Abort());
    ErrorBox::setRecorderForTests({});
    QVERIFY(!shown);
}

// "Добавить вызов" with the register's query closed shows the editor, then
// fails: the window system has not yet reported the editor active, and the
// box still belongs over it, where the user's eyes are.
void ShellTest::toolkitButtonsReadInRussian() {
    WindowSet windows;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        buttons << box->button(QMessageBox::Ok)->text() << box->button(QMessageBox::Cancel)->text();
        box->button(QMessageBox::Cancel)->click();
    });
    ErrorBox::setRecorderForTests({});
    ErrorBox::ask(QStringLiteral("Delete record?"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")}));
}

void ShellTest::errorBoxStandsOverTheWindowJustShown() {
    WindowSet windows;
    // With Form2 known to be active, a box placed over the active window alone would land on
    // Form2, so the comparison with Form4 can tell the two apart.
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    ErrorBox::setRecorderForTests({});
    // With the query closed, the command below fails after it has shown the editor.
    Form2->ADOQuery1->close();
    QWidget* over = nullptr;
    dismissNextBox([&](QMessageBox* box) { over = box->parentWidget(); });
    choose(Form2, "Dabav");
    QCOMPARE(over, Form4);
}

// Menus and boxes are windows of their own; they have the windows' font too.
void ShellTest::oneFontForWindowsMenusAndBoxes() {
    WindowSet windows;
    ErrorBox::setRecorderForTests({});
    QList<QFont> fonts = {Form2->font(), Form2->findChild<QMenu*>(QStringLiteral("N6"))->font()};
    dismissNextBox([&](QMessageBox* box) { fonts << box->font(); });
    ErrorBox::show(DatabaseError(QStringLiteral("database is locked")));
    dismissNextBox([&](QMessageBox* box) { fonts << box->font(); });
    showStartupFailure(DatabaseError(QStringLiteral("Field 'Пол' not found")));
    // Two window fonts and two box fonts. Without the count, a box that never appeared would go
    // unnoticed in the loop.
    QCOMPARE(fonts.size(), 4);
    for (const QFont& font : fonts) {
        // QFontInfo tells which font is really used, where QFont tells only what was asked for, so
        // a substitute for a missing Tahoma fails here.
        const QFontInfo used(font);
        QCOMPARE(used.family(), QStringLiteral("Tahoma"));
        QCOMPARE(used.pointSize(), 8);
    }
}

// The window-set's state table for a window that is not the main window.
void ShellTest::modelessOperations_data() {
    QTest::addColumn<bool>("visibleBefore");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<QString>("error");
    const QString refused = QStringLiteral("Cannot make a visible window modal");
    QTest::newRow("Show makes a hidden window visible") << false << "Show" << true << QString();
    QTest::newRow("Show leaves a visible window visible") << true << "Show" << true << QString();
    // The refused call must leave the window as it was: visible before, visible after, with the
    // error raised.
    QTest::newRow("ShowModal refuses a visible window") << true << "ShowModal" << true << refused;
    QTest::newRow("Close hides a visible window") << true << "Close" << false << QString();
    QTest::newRow("Close on a hidden window does nothing") << false << "Close" << false << QString();
}

void ShellTest::modelessOperations() {
    QFETCH(bool, visibleBefore);
    QFETCH(QString, operation);
    QFETCH(bool, visibleAfter);
    QFETCH(QString, error);
    WindowSet windows;
    if (visibleBefore)
        Form5->Show();
    // attempt gives the text of the error raised, or an empty string if there was none, which is
    // what the rows without an error expect.
    const QString raised = attempt([&] {
        if (operation == u"Show")
            Form5->Show();
        else if (operation == u"ShowModal")
            Form5->ShowModal();
        else
            Form5->Close();
    });
    QCOMPARE(raised, error);
    QCOMPARE(Form5->isVisible(), visibleAfter);
    // Holds for the refused ShowModal too: it must fail before it disables anything.
    QVERIFY(Form5->isEnabled());
    QVERIFY(Form2->isEnabled() && Form2->isVisible());
}

void ShellTest::modalShowingDisablesTheVisibleWindows() {
    WindowSet windows;
    Form6->Show();
    // Form6 was shown last, so Form2 is made active again to be the window that activation returns
    // to at the end.
    QApplication::setActiveWindow(Form2);
    bool checked = false;
    whileModal([&] {
        QVERIFY(Form3->isModal() && Form3->isVisible());
        QVERIFY(!Form2->isEnabled());
        QVERIFY(!Form6->isEnabled());
        QVERIFY(Form5->isHidden());
        QCOMPARE(attempt([] { Form3->ShowModal(); }), QStringLiteral("Cannot make a visible window modal"));
        // The modal window stays an unowned window of its own.
        QVERIFY(!Form3->windowHandle()->transientParent());
        // The window counts as modal because the other windows are disabled, not through Qt's own
        // modality, so isModal is true while windowModality stays NonModal.
        QCOMPARE(Form3->windowModality(), Qt::NonModal);
        // Reached only if the checks above passed, and tested after ShowModal returns.
        checked = true;
        Form3->Close();
    });
    QCOMPARE(Form3->ShowModal(), Form::mrCancel);
    QVERIFY(checked);
    QVERIFY(Form3->isHidden() && !Form3->isModal());
    QVERIFY(Form2->isEnabled() && Form6->isEnabled() && Form6->isVisible());
    // The window system reports activation some time later, so this is polled.
    QTRY_COMPARE(QApplication::activeWindow(), Form2);
}

void ShellTest::windowShownFromAModalWindowStaysUsable() {
    WindowSet windows;
    whileModal([&] {
        // Form5 becomes visible after Form3 has disabled the windows then on screen, so it must
        // stay enabled, both during the modal loop and after it.
        choose(Form3, "N3");
        QVERIFY(Form5->isVisible() && Form5->isEnabled());
        Form3->Close();
    });
    Form3->ShowModal();
    QVERIFY(Form5->isVisible() && Form5->isEnabled());
}

void ShellTest::operationsOnAWindowTheModalDisabled() {
    WindowSet windows;
    Form5->Show();
    whileModal([&] {
        // Showing a window that is already visible but disabled must neither enable it nor end the
        // modal state of Form3.
        Form2->Show();
        QVERIFY(!Form2->isEnabled());
        QVERIFY(Form3->isModal());
        Form5->Close();
        QVERIFY(Form5->isHidden());
        Form3->Close();
    });
    Form3->ShowModal();
    QVERIFY(Form5->isHidden());
    // Form5 was disabled while visible and then hidden. The end of the modal loop must enable it
    // again all the same, or it would come back unusable at its next showing.
    QVERIFY(Form5->isEnabled());
}

void ShellTest::closeBoxRunsClose() {
    WindowSet windows;
    Form5->Show();
    // The lower-case close is Qt's, the one a click on the close box leads to. It returns false
    // because the window does not accept the close event, yet the window is hidden, as the
    // program's own Close does it.
    QVERIFY(!Form5->close());
    QVERIFY(Form5->isHidden());
    // On a modal window the same path has to end ShowModal with mrCancel.
    whileModal([] { Form3->close(); });
    QCOMPARE(Form3->ShowModal(), Form::mrCancel);
    QVERIFY(!windows.application.terminated());
}

void ShellTest::closingTheMainWindowEndsTheProgram() {
    WindowSet windows;
    whileModal([&] {
        Form2->Close();
        QVERIFY(windows.application.terminated());
    });
    QCOMPARE(Form3->ShowModal(), Form::mrCancel);
    QVERIFY(Form3->isHidden());
    // Closing the main window marks the application as terminated but does not hide the window.
    QVERIFY(Form2->isVisible());
}

void ShellTest::everyWindowIsAnUnownedTopLevelWindow() {
    WindowSet windows;
    const QList<Form*> forms = {Form2, Form3, Form4, Form5, Form6};
    const QStringList captions = {QStringLiteral("Главная форма"), QStringLiteral("Form3"),
                                  QStringLiteral("Редактировать"), QStringLiteral("Специализация бригады"),
                                  QStringLiteral("Действия бригады")};
    // Sizes of the area inside the window, without menu bar or frame. The three lists run in
    // parallel: index 1 is Form3, captioned "Form3", 411 by 210.
    const QList<QSize> clients = {{959, 482}, {411, 210}, {445, 398}, {409, 342}, {379, 320}};
    for (int i = 0; i < forms.size(); ++i) {
        QVERIFY(forms[i]->isWindow() && !forms[i]->parentWidget());
        forms[i]->Show();
        QCOMPARE(forms[i]->windowTitle(), captions[i]);
        QCOMPARE(forms[i]->centralWidget()->size(), clients[i]);
        QCOMPARE(forms[i]->font().family(), QStringLiteral("Tahoma"));
        // Only the first two windows, Form2 and Form3, have a menu bar.
        QCOMPARE(forms[i]->menuWidget() != nullptr, i < 2);
    }
    QCOMPARE(windows.application.mainForm(), Form2);
}

void ShellTest::openFailureIsShownAndStartUpGoesOn() {
    TestDatabase db;
    // Set before the windows are created, since they open their connections while they are being
    // made.
    setCallDatabasePath(db.path() + QStringLiteral(".missing"));
    ErrorRecorder errors;
    Application application;
    createWindowSet(application);
    // Form6 is created last, so its existence shows that start-up ran to the end.
    QVERIFY(Form6);
    // The connection and the query of the register and of both reference
    // windows fail alike: one problem, one box, naming the file it could not open.
    QCOMPARE(
        errors.texts(),
        QStringList(1, QStringLiteral("Файл базы данных не найден или недоступен. Проверьте, подключён ли "
                                      "диск или сетевая папка с базой данных, и сообщите "
                                      "администратору.\n\nДля администратора: ") +
                           db.path() + QStringLiteral(".missing: unable to open database file.")));
    QVERIFY(!Form2->ADOQuery1->active());
    QVERIFY(Form2->DBEdit1->text().isEmpty());
    // SQLite by default creates a file that does not exist when it opens it. An empty database
    // left behind would hide the wrong path at the next start.
    QVERIFY(!QFile::exists(db.path() + QStringLiteral(".missing")));
}

void ShellTest::missingEditorColumnEndsStartUp() {
    TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE Vse"));
    // The table is made again without the column "Пол", which the editor's DBEdit8 is bound to.
    db.exec(
        QStringLiteral("CREATE TABLE Vse (\"Код\" INTEGER PRIMARY KEY, \"Номер бригады\" INTEGER, "
                       "\"Специализация бригады\" TEXT, \"Дата вызова\" TEXT, \"Адрес\" TEXT, "
                       "\"ФИО пациента\" TEXT, \"Дата рождения\" TEXT, \"Действие\" TEXT, FindField TEXT)"));
    ErrorRecorder errors;
    Application application;
    application.Initialize();
    QString text;
    try {
        // The windows are created one by one, so that the exception from Form4 reaches this test.
        application.CreateForm(Form2);
        application.CreateForm(Form3);
        application.CreateForm(Form4);
        QFAIL("start-up went on");
    } catch (const std::exception& error) {
        text = startupFailureText(error);
        QCOMPARE(showStartupFailure(error), 1);
    }
    // A window that fails while it is being made must leave its pointer null, and the windows made
    // before it stay.
    QVERIFY(!Form4);
    QVERIFY(Form3);
    // The address differs from run to run, so the pattern asks only for eight hexadecimal digits.
    static const QRegularExpression expected(
        QStringLiteral("^Exception DatabaseError in module tst_shell at [0-9A-F]{8}\\.\r\nDBEdit8: Field "
                       "'Пол' not found\\.\r\n$"));
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(errors.captions(), QStringList{QStringLiteral("Application Error")});
    // The text is made twice, here and inside showStartupFailure, and must come out the same for
    // the same exception, address included.
    QCOMPARE(errors.texts(), QStringList{text});
}

void ShellTest::shutdownDropsAPendingRecord() {
    WindowSet windows([](TestDatabase& db) { db.addCalls({QStringLiteral("Линейная")}); });
    Form2->DBEdit1->setFocus();
    Form2->ADOQuery1->edit();
    // The new address is only in the record being edited. Nothing posts it before the windows are
    // destroyed.
    Form2->ADOQuery1->setText(Form2->ADOQuery1->fieldByName(QStringLiteral("Адрес")).index,
                              QStringLiteral("x"));
    windows.application.destroyForms();
    QVERIFY(!Form2 && !Form3 && !Form4 && !Form5 && !Form6);
    // The table holds a single call, so the query needs no condition, and the old address shows
    // that shutdown did not save the edit.
    QCOMPARE(windows.database.value(QStringLiteral("SELECT \"Адрес\" FROM Vse")),
             QStringLiteral("ул. Ленина, д. 1"));
}

// Windows go in the reverse order of their creation: a window may still use
// the windows created before it while it goes, never those created after.
void ShellTest::shutdownDestroysWindowsInReverseOrder() {
    WindowSet windows;
    QStringList destroyed;
    // The name is copied while the window is whole, as the destroyed signal comes when only its
    // QObject part is left.
    for (Form* form : std::initializer_list<Form*>{Form2, Form3, Form4, Form5, Form6})
        connect(form, &QObject::destroyed, [&destroyed, name = form->objectName()] { destroyed << name; });
    windows.application.destroyForms();
    QCOMPARE(destroyed,
             (QStringList{QStringLiteral("TForm6"), QStringLiteral("TForm5"), QStringLiteral("TForm4"),
                          QStringLiteral("TForm3"), QStringLiteral("TForm2")}));
}

// The class is declared in a source file, so the moc output has to be included below it.
QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
