/*
 * These tests work the call editor, Form4, from the register, Form2, with simulated clicks and
 * keys, and check the windows, the state of the shared dataset Form2->ADOQuery1 and the rows of
 * the table Vse. Each test builds a WindowSet before it touches a window. "Dabav" opens the editor
 * modeless beside the register, while "Izmen" opens it modal, so the steps for that case run in a
 * callback. Typing into an edit puts the dataset into Insert or Edit state. Button1 of the editor
 * then stores the record, and Button2 just closes the window and leaves the change pending.
 */
#include "CallColumnsSeen.h"
#include "Typing.h"
#include "WindowSet.h"

#include "db/Query.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

#include <QClipboard>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

namespace {

// The column behind DBEdit5. Many tests type into it when they need a plain change to save, as it
// takes free text.
const QString addressColumn = QStringLiteral("Адрес");

// Looks the edit up by its object name on each call. The result is used unchecked, so the name has
// to be one the editor really has, and a WindowSet has to be alive.
DataEdit* edit(const char* name) {
    return Form4->findChild<DataEdit*>(QString::fromLatin1(name));
}

// Types into one of the editor's edits, replacing its text, as the user does.
void typeInto(const char* name, const QString& text) {
    // The click gives the edit the focus, and selecting the whole text makes the first key replace
    // it. Without the selection the keys would be added to the old value.
    DataEdit* target = edit(name);
    QTest::mouseClick(target, Qt::LeftButton);
    target->selectAll();
    typeText(target, text);
}

// Reads the value from the table, not from the dataset, so a change still pending in the editor
// does not show here. The column name is put into the statement as text because SQL cannot bind an
// identifier, while the key is bound.
QString stored(const TestDatabase& db, int key, const QString& column) {
    return db.value(QStringLiteral("SELECT \"%1\" FROM Vse WHERE \"Код\" = ?").arg(column), {key});
}

// "Изменить вызов" with the steps run inside the editor's modal showing.
void changeCall(const std::function<void()>& steps) {
    // The steps have to end by closing the editor, with Button1 or Button2, or the modal showing
    // goes on. A QVERIFY or QCOMPARE that fails inside them returns from the steps only, and the
    // test function continues after this call.
    whileShownModally(Form4, steps, Form2, "Izmen");
}

// The tests count on these two calls having the keys 1 and 2, so that a call added later gets the
// key 3.
void twoCalls(TestDatabase& db) {
    db.addCalls({QStringLiteral("Линейная"), QStringLiteral("Кардиологическая")});
}

} // namespace

// QTest runs the private slots as tests, and before each one calls the slot of the same name with
// _data added, if there is one, to get its rows.
class EditorTest : public QObject {
    Q_OBJECT

private slots:
    void definition_data();
    void definition();
    void everyColumnHasALabelledEdit();
    void addCallRoundTrip();
    void changeCallRoundTrip();
    void tenMegabyteNameIsShownByItsBeginningAndKeptWhole();
    void saveWithNothingPending();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void addTwice_data() { newCall_data(); }
    void addTwice();
    void changeWhileTheEditorIsModeless();
    void refusedDateThenCorrected();
    void cancelKeepsTheRecordPending_data();
    void cancelKeepsTheRecordPending();
    void changeOnAnEmptyRegisterStartsANewCall();
    void addWithTheRegisterClosed();
    void modelessEditorFollowsTheRegister_data() { newCall_data(); }
    void modelessEditorFollowsTheRegister();
    void whatTheEditorTakes_data();
    void whatTheEditorTakes();

private:
    // The rows shared by addTwice and modelessEditorFollowsTheRegister. QTest looks for data under
    // the test's own name, so each of the two has a _data slot that forwards here.
    void newCall_data();
};

void EditorTest::definition_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("labelPlace");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("editTop");
    QTest::addColumn<QString>("column");
// A macro and not a function, because QStringLiteral takes only a literal. The left edge 72 and
// the height 13 are common to the labels, so the first row expects Label1 at QRect(72, 32, 78,
// 13). Each row is named after its edit.
#define ROW(label, caption, top, width, edit, editTop, column)                                               \
    QTest::newRow(edit) << QStringLiteral(label) << QStringLiteral(caption) << QRect(72, top, width, 13)     \
                        << QStringLiteral(edit) << editTop << QStringLiteral(column)
    ROW("Label1", "Номер бригады", 32, 78, "DBEdit1", 29, "Номер бригады");
    // Caption and column are given separately because they can differ: here the label speaks of
    // the doctors and the column of the brigade, and the last row has "Действия" over the column
    // "Действие".
    ROW("Label2", "Специализация врачей", 51, 117, "DBEdit2", 48, "Специализация бригады");
    ROW("Label3", "Дата вызова", 70, 66, "DBEdit3", 67, "Дата вызова");
    ROW("Label5", "Адрес", 89, 31, "DBEdit5", 83, "Адрес");
    ROW("Label6", "ФИО пациента", 113, 74, "DBEdit6", 102, "ФИО пациента");
    ROW("Label7", "Дата рождения", 132, 80, "DBEdit7", 121, "Дата рождения");
    ROW("Label8", "Пол", 151, 19, "DBEdit8", 140, "Пол");
    ROW("Label9", "Действия", 170, 49, "DBEdit9", 162, "Действие");
#undef ROW
}

// Checks one label and edit pair per row, then the window's title and buttons, which are the same
// for each row. The editor is not opened: its edits are expected to show the register's current
// call already.
void EditorTest::definition() {
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(QRect, labelPlace);
    QFETCH(QString, edit);
    QFETCH(int, editTop);
    QFETCH(QString, column);
    WindowSet windows(twoCalls);
    auto* shownLabel = Form4->findChild<QLabel*>(label);
    // The fetched name hides the edit() helper inside this function, so the edit is looked up on
    // the window directly.
    auto* bound = Form4->findChild<DataEdit*>(edit);
    QCOMPARE(shownLabel->text(), caption);
    QCOMPARE(shownLabel->geometry(), labelPlace);
    // The buddy ties the label to its edit, so a label placed beside the wrong edit fails here
    // even if both stand where they should.
    QCOMPARE(shownLabel->buddy(), bound);
    QCOMPARE(bound->geometry(), QRect(208, editTop, 185, 21));
    QCOMPARE(bound->dataSource(), Form2->DataSource1);
    QCOMPARE(bound->dataField(), column);
    QCOMPARE(bound->text(), Form2->ADOQuery1->text(Form2->ADOQuery1->fieldByName(column).index));
    // An edit's background is the window (edit) colour, not the button face of the window around it.
    QCOMPARE(bound->palette().color(QPalette::Base),
             edit == u"DBEdit1" ? QColor(Qt::white) : QLineEdit().palette().color(QPalette::Base));
    QVERIFY(bound->palette().color(QPalette::Base) != Form4->palette().color(QPalette::Button));

    QCOMPARE(Form4->windowTitle(), QStringLiteral("Редактировать"));
    const QStringList buttons = {QStringLiteral("Сохранить"), QStringLiteral("Отмена")};
    const QList<int> lefts = {71, 208};
    for (int i = 0; i < 2; ++i) {
        auto* button = Form4->findChild<QPushButton*>(QStringLiteral("Button%1").arg(i + 1));
        QCOMPARE(button->text(), buttons[i]);
        QCOMPARE(button->geometry(), QRect(lefts[i], 264, 75, 25));
        // A default or auto-default button in a dialog is pressed by Enter from an edit, which
        // would save or close while the user is still typing. enterPressesTheFocusedButton checks
        // the behaviour itself.
        QVERIFY(!button->isDefault() && !button->autoDefault());
    }
}

// A column of a call the editor has no edit for could not be typed at all.
void EditorTest::everyColumnHasALabelledEdit() {
    WindowSet windows(twoCalls);
    QStringList bound;
    const QList<QLabel*> labels = Form4->findChildren<QLabel*>();
    for (DataEdit* each : Form4->findChildren<DataEdit*>()) {
        QCOMPARE(each->dataSource(), Form2->DataSource1);
        // Searches from the edit to the labels, so an edit without a label fails under its own
        // object name.
        QVERIFY2(std::any_of(labels.begin(), labels.end(),
                             [each](QLabel* label) { return label->buddy() == each; }),
                 qPrintable(each->objectName()));
        bound << each->dataField();
    }
    // Both lists are sorted because the order of the child widgets need not be that of the
    // columns. As the lists keep duplicates, a column bound to two edits fails too, not just one
    // bound to none.
    QStringList columns = seenCallColumnNames();
    columns.sort();
    bound.sort();
    QCOMPARE(bound, columns);
}

void EditorTest::addCallRoundTrip() {
    WindowSet windows(twoCalls);
    choose(Form2, "Dabav");
    // Modeless, so the register stays enabled beside the editor. The tests that use the register
    // while a new call is pending depend on this.
    QVERIFY(Form4->isVisible() && !Form4->isModal());
    QVERIFY(Form2->isEnabled());
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
    QVERIFY(edit("DBEdit2")->text().isEmpty());
    typeInto("DBEdit1", QStringLiteral("12"));
    typeInto("DBEdit2", QStringLiteral("Реанимационная"));
    // Dates are typed day first and stored year first: 01.02.2024 10:15 is expected in the table
    // as 2024-02-01 10:15:00, so a swap of day and month would show.
    typeInto("DBEdit3", QStringLiteral("01.02.2024 10:15"));
    typeInto("DBEdit5", QStringLiteral("ул. Гагарина, д. 3"));
    typeInto("DBEdit6", QStringLiteral("Семёнова Алёна Петровна"));
    typeInto("DBEdit7", QStringLiteral("06.05.1950"));
    typeInto("DBEdit8", QStringLiteral("Ж"));
    typeInto("DBEdit9", QStringLiteral("Госпитализирована"));
    click(Form4, "Button1");
    QVERIFY(windows.errors.texts().isEmpty());
    QVERIFY(Form4->isHidden());
    const QStringList typed =
        seenCallValues({{QStringLiteral("Номер бригады"), QStringLiteral("12")},
                        {QStringLiteral("Специализация бригады"), QStringLiteral("Реанимационная")},
                        {QStringLiteral("Дата вызова"), QStringLiteral("2024-02-01 10:15:00")},
                        {QStringLiteral("Адрес"), QStringLiteral("ул. Гагарина, д. 3")},
                        {QStringLiteral("ФИО пациента"), QStringLiteral("Семёнова Алёна Петровна")},
                        {QStringLiteral("Дата рождения"), QStringLiteral("1950-05-06")},
                        {QStringLiteral("Пол"), QStringLiteral("Ж")},
                        {QStringLiteral("Действие"), QStringLiteral("Госпитализирована")}},
                       QStringLiteral("<null>"));
    // The new call follows the two of twoCalls, hence the key 3. The last value of the row was not
    // typed: it is the specialization in lower case.
    QCOMPARE(windows.database.value(QStringLiteral("SELECT * FROM Vse WHERE \"Код\" = 3")),
             QStringLiteral("3|") + typed.join(u'|') + QStringLiteral("|реанимационная"));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    // The register has a DBEdit1 of its own, and that one shows the specialization, not the
    // brigade number as the editor's does.
    QCOMPARE(Form2->DBEdit1->text(), QStringLiteral("Реанимационная"));
}

void EditorTest::changeCallRoundTrip() {
    WindowSet windows(twoCalls);
    // Rows are counted from 0, so row 1 is the call with the key 2.
    clickRegisterRow(1);
    bool wasModal = false;
    changeCall([&] {
        // Read while the editor is shown, as both conditions end when it closes, and checked after
        // the steps have returned.
        wasModal = Form4->isModal() && !Form2->isEnabled();
        // Opening the editor does not start an edit: the dataset stays in Browse until the first
        // change is typed. saveWithNothingPending rests on the same rule.
        QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
        typeInto("DBEdit5", QStringLiteral("пр. Ленина, д. 1"));
        QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
        click(Form4, "Button1");
    });
    QVERIFY(wasModal);
    QVERIFY(Form4->isHidden() && Form2->isEnabled());
    QCOMPARE(stored(windows.database, 2, addressColumn), QStringLiteral("пр. Ленина, д. 1"));
    // The other call must keep its address, or the save has gone to the wrong row.
    QCOMPARE(stored(windows.database, 1, addressColumn), QStringLiteral("ул. Ленина, д. 1"));
}

void EditorTest::tenMegabyteNameIsShownByItsBeginningAndKeptWhole() {
    WindowSet windows([](TestDatabase& db) {
        twoCalls(db);
        // The file refuses a name this long; another program that ignores its checks stored it.
        sqlite3* other = openOtherConnection(db.path());
        QCOMPARE(sqlite3_exec(other,
                              "PRAGMA ignore_check_constraints = ON; UPDATE Vse SET \"ФИО пациента\" = "
                              "'Иванов ' || printf('%.10000000c', 'я') WHERE \"Код\" = 2",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(other);
    });
    clickRegisterRow(1);
    QString shown;
    QString tip;
    bool readOnly = false;
    changeCall([&] {
        shown = edit("DBEdit6")->text();
        readOnly = edit("DBEdit6")->isReadOnly();
        // The event is sent straight to the edit, so the test need not hover and wait for the tip.
        QHelpEvent askedForTip(QEvent::ToolTip, QPoint(1, 1), edit("DBEdit6")->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(edit("DBEdit6"), &askedForTip);
        tip = edit("DBEdit6")->toolTip();
        // Saving another field of the same call is the point of the test: the shortened text on
        // the screen must not be written back over the full name. The length read at the end
        // proves that it was not.
        typeInto("DBEdit5", QStringLiteral("пр. Ленина, д. 1"));
        click(Form4, "Button1");
    });
    QVERIFY2(shown.startsWith(QStringLiteral("Иванов яяя")) && shown.endsWith(u'…') && shown.size() < 5000,
             qPrintable(shown.right(10)));
    QVERIFY(readOnly);
    QCOMPARE(tip, QStringLiteral("Показано начало значения длиной %1 символов; здесь его изменить нельзя")
                      .arg(QLocale(QLocale::Russian).toString(10000007)));
    QCOMPARE(windows.errors.texts(), QStringList());
    QCOMPARE(stored(windows.database, 2, addressColumn), QStringLiteral("пр. Ленина, д. 1"));
    QCOMPARE(windows.database.value(QStringLiteral(
                 "SELECT length(\"ФИО пациента\") || ' ' || substr(\"ФИО пациента\", 1, 8) FROM Vse "
                 "WHERE \"Код\" = 2")),
             QStringLiteral("10000007 Иванов я"));
}

void EditorTest::saveWithNothingPending() {
    WindowSet windows(twoCalls);
    const QStringList before = windows.database.rows(QStringLiteral("SELECT * FROM Vse"));
    changeCall([&] {
        click(Form4, "Button1");
        // Nothing was typed, so the dataset is still in Browse and has no record to store. The
        // save is refused with a message and the editor stays open, which is why Button2 has to
        // close it.
        QCOMPARE(windows.errors.take(),
                 QStringList{QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")});
        QVERIFY(Form4->isVisible());
        click(Form4, "Button2");
    });
    QVERIFY(Form4->isHidden());
    QCOMPARE(windows.database.rows(QStringLiteral("SELECT * FROM Vse")), before);
}

void EditorTest::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("editorOpen");
    // How many calls the table holds afterwards: 3 when the new one was saved, 2 when it is still
    // pending.
    QTest::addColumn<int>("stored");
    QTest::newRow("Enter on the focused Сохранить saves and closes")
        << QStringLiteral("Button1") << int(Qt::Key_Return) << false << 3;
    QTest::newRow("keypad Enter on the focused Отмена closes without saving")
        << QStringLiteral("Button2") << int(Qt::Key_Enter) << false << 2;
    QTest::newRow("Enter in an edit presses no button")
        << QStringLiteral("DBEdit5") << int(Qt::Key_Return) << true << 2;
}

void EditorTest::enterPressesTheFocusedButton() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, editorOpen);
    QFETCH(int, stored);
    WindowSet windows(twoCalls);
    choose(Form2, "Dabav");
    // Focus and key presses depend on an active window, so the test waits for it before typing.
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    // Gives the new call something to store, so that the count tells a save from a mere closing of
    // the window.
    typeInto("DBEdit5", QStringLiteral("ул. Нажатая"));
    auto* target = Form4->findChild<QWidget*>(focus);
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(Form4->isVisible(), editorOpen);
    QVERIFY(windows.errors.texts().isEmpty());
    QCOMPARE(windows.database.callCount(), stored);
}

// A new call the user typed into is written when the register leaves it; an untouched one is dropped.
void EditorTest::newCall_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("a new call typed into is written") << QStringLiteral("ул. Новая") << 3;
    QTest::newRow("an untouched new call is dropped") << QString() << 2;
}

void EditorTest::addTwice() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    WindowSet windows(twoCalls);
    choose(Form2, "Dabav");
    if (!typed.isEmpty())
        typeInto("DBEdit5", typed);
    // The second "Dabav" makes the dataset leave the first new call, and that is when the call is
    // written or dropped.
    choose(Form2, "Dabav");
    QVERIFY(Form4->isVisible());
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
    QVERIFY(edit("DBEdit5")->text().isEmpty());
    QCOMPARE(windows.database.callCount(), stored);
    // The dataset counts the new call still pending as a record, the table does not. With a typed
    // first call that is 3 stored and 4 records, with an untouched one 2 and 3.
    QCOMPARE(Form2->ADOQuery1->recordCount(), stored + 1);
}

void EditorTest::changeWhileTheEditorIsModeless() {
    WindowSet windows(twoCalls);
    choose(Form2, "Dabav");
    // Chosen directly and not through changeCall, because the editor is already visible and no
    // modal showing takes place in which steps could run. The refusal must leave both the modeless
    // editor and the pending new call as they were.
    choose(Form2, "Izmen");
    QCOMPARE(windows.errors.take(), QStringList{QStringLiteral("Cannot make a visible window modal.")});
    QVERIFY(Form4->isVisible() && !Form4->isModal());
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
}

void EditorTest::refusedDateThenCorrected() {
    WindowSet windows(twoCalls);
    changeCall([&] {
        typeInto("DBEdit5", QStringLiteral("ул. Исправленная"));
        // February has no 31st day, so the text has the form of a date without being one. The
        // valid address typed before it must not be stored alone: the save is refused for the
        // whole record.
        typeInto("DBEdit7", QStringLiteral("31.02.2020"));
        click(Form4, "Button1");
        QCOMPARE(
            windows.errors.take(),
            QStringList{QStringLiteral("В поле «Дата рождения» введено «31.02.2020», а нужна дата, например "
                                       "05.03.2024. Запись пока не сохранена: исправьте значение.")});
        QVERIFY(Form4->isVisible());
        // QTRY_VERIFY keeps the event loop running while it waits, so the focus may reach the edit
        // some time after the click has returned.
        QTRY_VERIFY(edit("DBEdit7")->hasFocus());
        QCOMPARE(edit("DBEdit7")->selectedText(), QStringLiteral("31.02.2020"));
        // The refused text is still selected, so plain typing replaces it. typeInto would select
        // it anew and hide a lost selection.
        typeText(edit("DBEdit7"), QStringLiteral("28.02.2020"));
        click(Form4, "Button1");
    });
    QVERIFY(windows.errors.texts().isEmpty());
    QVERIFY(Form4->isHidden());
    QCOMPARE(windows.database.value(
                 QStringLiteral("SELECT \"Адрес\", \"Дата рождения\" FROM Vse WHERE \"Код\" = 1")),
             QStringLiteral("ул. Исправленная|2020-02-28"));
}

void EditorTest::cancelKeepsTheRecordPending_data() {
    QTest::addColumn<bool>("searchAfter");
    QTest::addColumn<QString>("storedAddress");
    QTest::newRow("moving to another row stores the typed change")
        << false << QStringLiteral("ул. Отменённая");
    QTest::newRow("a search drops the typed change") << true << QStringLiteral("ул. Ленина, д. 1");
}

void EditorTest::cancelKeepsTheRecordPending() {
    QFETCH(bool, searchAfter);
    QFETCH(QString, storedAddress);
    WindowSet windows(twoCalls);
    changeCall([&] {
        typeInto("DBEdit5", QStringLiteral("ул. Отменённая"));
        click(Form4, "Button2");
    });
    QVERIFY(Form4->isHidden());
    // Button2 closed the window but did not cancel the edit: the grid already shows the new
    // address while the table still has the old one. What the user does next decides which of them
    // stays.
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    const int column = Form2->ADOQuery1->fieldByName(addressColumn).index;
    QCOMPARE(Form2->DBGrid1->model()->index(0, column).data().toString(), QStringLiteral("ул. Отменённая"));
    QCOMPARE(stored(windows.database, 1, addressColumn), QStringLiteral("ул. Ленина, д. 1"));
    // This Button1 belongs to the register and starts a search, unlike the editor's button of the
    // same name.
    if (searchAfter)
        click(Form2, "Button1");
    else
        clickRegisterRow(1);
    QCOMPARE(stored(windows.database, 1, addressColumn), storedAddress);
}

void EditorTest::changeOnAnEmptyRegisterStartsANewCall() {
    // Without a filling function the register has no calls. There is no record to change, so the
    // first typed key starts an insert instead of an edit.
    WindowSet windows;
    changeCall([&] {
        QVERIFY(edit("DBEdit5")->text().isEmpty());
        typeInto("DBEdit5", QStringLiteral("ул. Первая"));
        QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
        click(Form4, "Button1");
    });
    QCOMPARE(windows.database.rows(QStringLiteral("SELECT \"Адрес\" FROM Vse")), QStringList{"ул. Первая"});
}

void EditorTest::addWithTheRegisterClosed() {
    WindowSet windows(twoCalls);
    // With the dataset closed the insert fails, yet the editor still opens. Its edits then have no
    // record to write to, so the typed text does not stay, and the save is refused with a
    // different message.
    Form2->ADOQuery1->close();
    choose(Form2, "Dabav");
    QCOMPARE(windows.errors.take(),
             QStringList{QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.")});
    QVERIFY(Form4->isVisible());
    typeInto("DBEdit5", QStringLiteral("ул. Никакая"));
    QVERIFY(edit("DBEdit5")->text().isEmpty());
    click(Form4, "Button1");
    QCOMPARE(windows.errors.take(),
             QStringList{QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")});
}

void EditorTest::modelessEditorFollowsTheRegister() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    WindowSet windows(twoCalls);
    choose(Form2, "Dabav");
    if (!typed.isEmpty())
        typeInto("DBEdit5", typed);
    // The pending call takes up a row ahead of the second call, which is therefore clicked at row
    // 2 here and not at row 1 as in the other tests.
    clickRegisterRow(2);
    QCOMPARE(windows.database.callCount(), stored);
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QCOMPARE(edit("DBEdit2")->text(), QStringLiteral("Кардиологическая"));
    QVERIFY(Form4->isVisible());
    // QWidget::close() returns false when the window does not accept the close event. The editor
    // answers so and is hidden all the same, so the return value alone does not tell whether it
    // has gone from the screen.
    QVERIFY(!Form4->close());
    QVERIFY(Form4->isHidden());
}

// Supplies main(). The moc output is included because the class with Q_OBJECT is declared in a
// source file, and QTest finds the slots through it.
QTEST_MAIN(EditorTest)
#include "tst_editor.moc"

// Each row: the edit, the keys typed into it (or, after "paste:", the text
// pasted with Ctrl+V) over its whole text, what it then shows and what
// "Сохранить" stores.
void EditorTest::whatTheEditorTakes_data() {
    // A byte array, since the edit() helper takes a plain C string.
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    const QString sex = QStringLiteral("Пол");
    const QString brigade = QStringLiteral("Номер бригады");
#define ROW(name, edit, column, typed, shown, stored)                                                        \
    QTest::newRow(name) << QByteArray(edit) << column << QStringLiteral(typed) << QStringLiteral(shown)      \
                        << QStringLiteral(stored)
    ROW("a lower-case м is kept as М", "DBEdit8", sex, "м", "М", "М");
    ROW("a lower-case ж is kept as Ж", "DBEdit8", sex, "ж", "Ж", "Ж");
    // Typed keys are judged one at a time: x and the Latin M are dropped, then the Cyrillic ж is
    // taken and raised to Ж.
    ROW("a letter other than М or Ж is refused, Latin M among them", "DBEdit8", sex, "xMж", "Ж", "Ж");
    ROW("a pasted ж is kept as Ж", "DBEdit8", sex, "paste:ж", "Ж", "Ж");
    ROW("a brigade number takes digits only", "DBEdit1", brigade, "1 2+-3", "123", "123");
    // A paste is judged as a whole, unlike typed keys: "-12" does not become 12. The edit stays
    // empty and the column stays NULL, which is read back as <null>.
    ROW("a pasted brigade number with a sign is refused whole", "DBEdit1", brigade, "paste:-12", "",
        "<null>");
#undef ROW
}

void EditorTest::whatTheEditorTakes() {
    QFETCH(QByteArray, edit);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    // The column is cleared in both calls first, so what the edit shows afterwards comes from the
    // typed or pasted text alone, and a refused paste leaves it empty.
    WindowSet windows([&column](TestDatabase& db) {
        twoCalls(db);
        db.exec(QStringLiteral("UPDATE Vse SET \"%1\" = NULL").arg(column));
    });
    changeCall([&] {
        // The leading :: reaches the helper, which the fetched value of the same name hides here.
        // The same holds for ::stored at the end.
        DataEdit* target = ::edit(edit.constData());
        if (typed.startsWith(u"paste:")) {
            // Six characters is the length of the "paste:" mark, so "paste:ж" puts ж on the
            // clipboard.
            QApplication::clipboard()->setText(typed.mid(6));
            QTest::mouseClick(target, Qt::LeftButton);
            target->selectAll();
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        } else {
            typeInto(edit.constData(), typed);
        }
        QCOMPARE(target->text(), shown);
        // Another field typed into, so that there is always a change to save.
        typeInto("DBEdit5", QStringLiteral("пр. Мира, д. 2"));
        click(Form4, "Button1");
    });
    QCOMPARE(windows.errors.texts(), QStringList());
    QVERIFY(Form4->isHidden());
    QCOMPARE(::stored(windows.database, 1, column), stored);
}
