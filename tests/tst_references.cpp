/*
 * Drives the two reference windows, Form5 and Form6, and the menu window Form3 through simulated
 * clicks and typing, then checks the grid, the query state, the recorded errors and the stored
 * rows. Tests that cover both windows take a form name from their data rows and turn it into a
 * ReferenceWindow, so one test body serves two button layouts. The forms are globals, so a test
 * builds its window set before it touches them. The visit tests run their steps while Form3 is
 * shown modally and check which windows are disabled, hidden or still usable during and after it.
 */
#include "Typing.h"
#include "WindowSet.h"

#include "program/ProgramWindows.h"

#include "db/Query.h"
#include "references/Unit3.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// What tells the two reference windows apart, for tests that run on both.
struct ReferenceWindow {
    // The pointers are borrowed from the global forms, so a ReferenceWindow is valid only as long
    // as the window set that was alive when it was made.
    Form* form;
    Query* query;
    DataGrid* grid;
    // The table and column names go straight into the SQL text that reads back what a test stored.
    QString table;
    QString nameColumn;
    // Object names for findChild-style lookups. They differ because Form5 has save on Button2 and
    // delete on Button3, while Form6 has them the other way round; adding is Button1 and closing
    // Button4 on both.
    const char* saveButton;
    const char* deleteButton;
};

// Reads through Form5 or Form6 at once, so it must be called after the windows exist. Any name
// other than "Form5" gives the Form6 set.
ReferenceWindow reference(const QString& which) {
    if (which == u"Form5")
        return {Form5,
                Form5->ADOQuery1,
                Form5->DBGrid1,
                QStringLiteral("Specializaciy"),
                QStringLiteral("Специализация"),
                "Button2",
                "Button3"};
    return {
        Form6,     Form6->ADOQuery1, Form6->DBGrid1, QStringLiteral("Deistviy"), QStringLiteral("Действие"),
        "Button3", "Button2"};
}

// Types a value into the name cell of the current row through the grid's own editor.
void typeName(const ReferenceWindow& window, const QString& text) {
    // Column 1 holds the name. F2 opens the cell's editor, which then has the keyboard focus, so
    // the focus widget is the one to type into; the check that it lies inside the grid's viewport
    // keeps the text from landing elsewhere. Return ends the editing, and the last line waits
    // until the focus has left the cell, because a button clicked sooner could meet an editor that
    // is still open.
    DataGrid* grid = window.grid;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(window.query->currentRow(), 1));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && grid->viewport()->isAncestorOf(editor));
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid->viewport()->isAncestorOf(QApplication::focusWidget()));
}

// "Справочники" with the steps run during the visit; closing the menu window ends it.
void visit(const std::function<void()>& steps) {
    whileShownModally(Form3, steps, Form2, "Spravochnic");
}

// Gives both tables two names and the register one call. "Линейная" goes in before
// "Кардиологическая", so insertion order differs from alphabetical order: deleting the first row
// shown in Form5 leaves "Кардиологическая", though a sorted query lists that name first.
void twoNames(TestDatabase& db) {
    db.exec(QStringLiteral(
        "INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная'), ('Кардиологическая')"));
    db.exec(QStringLiteral(
        "INSERT INTO Deistviy (\"Действие\") VALUES ('Госпитализирован'), ('Помощь на месте')"));
    db.addCalls({QStringLiteral("Линейная")});
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the table
// that its namesake fetches from. Each test creates its own database and windows, so no test
// depends on what another left behind.
class ReferencesTest : public QObject {
    Q_OBJECT

private slots:
    void definition_data();
    void definition();
    void menuWindow();
    void buttons_data();
    void buttons();
    void requiredNameLeftEmpty_data();
    void requiredNameLeftEmpty();
    void visitWithTheEditorOpen();
    void referenceWindowOutlivesTheVisit();
    void nextVisitDisablesAReferenceWindowLeftOpen();
    void closedWindowKeepsItsChangeInProgress();
    void unreachableDatabaseAtStartUp();
};

void ReferencesTest::definition_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QRect>("grid");
    QTest::addColumn<QStringList>("captions");
    // The values streamed into a row must follow the order of these addColumn calls, and the names
    // must match those in QFETCH.
    QTest::addColumn<QList<QPoint>>("places");
    QTest::newRow("specializations: save second, delete third")
        << "Form5"
        << "Специализация бригады" << QSize(409, 342) << "Select* from Specializaciy" << QRect(0, 0, 409, 161)
        << QStringList{"Добавить", "Сохранить", "Удалить", "Закрыть"}
        << QList<QPoint>{{24, 184}, {136, 184}, {24, 232}, {136, 232}};
    QTest::newRow("actions: delete second, save third, grid narrower than the window")
        << "Form6"
        << "Действия бригады" << QSize(379, 320) << "Select * From Deistviy" << QRect(0, 0, 361, 170)
        << QStringList{"Добавить", "Удалить", "Сохранить", "Закрыть"}
        << QList<QPoint>{{32, 176}, {160, 176}, {32, 224}, {160, 224}};
}

void ReferencesTest::definition() {
    QFETCH(QString, which);
    QFETCH(QString, caption);
    QFETCH(QSize, client);
    QFETCH(QString, sql);
    QFETCH(QRect, grid);
    QFETCH(QStringList, captions);
    QFETCH(QList<QPoint>, places);
    WindowSet windows(twoNames);
    const ReferenceWindow window = reference(which);
    window.form->Show();
    QCOMPARE(window.form->windowTitle(), caption);
    QCOMPARE(window.form->centralWidget()->size(), client);
    QCOMPARE(window.query->sql(), sql);
    QVERIFY(window.query->active());
    QCOMPARE(window.grid->geometry(), grid);
    QVERIFY(!window.grid->readOnly());
    // The walk starts at the grid and moves along the focus chain to the next push button,
    // skipping other widgets. Four rounds therefore prove that Tab reaches Button1 to Button4 in
    // number order, whatever their captions are.
    QWidget* focus = window.grid;
    for (int i = 0; i < 4; ++i) {
        auto* button = window.form->findChild<QPushButton*>(QStringLiteral("Button%1").arg(i + 1));
        QCOMPARE(button->text(), captions[i]);
        QCOMPARE(button->geometry(), QRect(places[i], QSize(75, 25)));
        do
            focus = focus->nextInFocusChain();
        while (!qobject_cast<QPushButton*>(focus));
        QCOMPARE(focus, button);
    }
    QCOMPARE(window.grid->model()->rowCount(), 2);
}

void ReferencesTest::menuWindow() {
    WindowSet windows;
    QCOMPARE(Form3->windowTitle(), QStringLiteral("Form3"));
    // Flattens the menu bar into one list, with submenu items indented by two spaces, so a single
    // comparison covers captions, order and nesting. "В Главную" has no indented line after it
    // because it has no submenu.
    QStringList bar;
    for (QAction* action : Form3->MainMenu1->actions()) {
        bar << action->text();
        if (action->menu())
            for (QAction* item : action->menu()->actions())
                bar << QStringLiteral("  ") + item->text();
    }
    QCOMPARE(bar, QStringList({"Справочники", "  Специализация бригады", "  Действия бригады", "В Главную"}));
    QVERIFY(Form3->centralWidget()->findChildren<QWidget*>().isEmpty());
}

// Each row: the buttons pressed ("Добавить", "Сохранить", "Удалить", "type:<name>") and what results.
void ReferencesTest::buttons_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("presses");
    // "stored" is what the table holds, "shown" is the query's row count including a pending new
    // row. After add, type, add, three names are stored but four rows are shown.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("error");
    for (const QString& which : {QStringLiteral("Form5"), QStringLiteral("Form6")}) {
        // The stored names in the file's order, and what deleting the first row shown leaves.
        const QStringList names = which == u"Form5" ? QStringList{"Кардиологическая", "Линейная"}
                                                    : QStringList{"Госпитализирован", "Помощь на месте"};
        const QStringList afterDelete =
            which == u"Form5" ? QStringList{"Кардиологическая"} : QStringList{"Помощь на месте"};
        // The test reads the names back with ORDER BY, so the expected list has to be sorted too:
        // "Новое" ends up last for Form5 but between the two names for Form6.
        QStringList withNew = names;
        withNew << "Новое";
        withNew.sort();
        // Starts a row named like "Form5: ..." and already fills the "which" column, so callers
        // stream only the remaining four values.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", qPrintable(which), name) << which;
        };
        row("Добавить twice leaves one new row")
            << QStringList{"Добавить", "Добавить"} << names << 3 << QString();
        row("Добавить after typing writes the typed row")
            << QStringList{"Добавить", "type:Новое", "Добавить"} << withNew << 4 << QString();
        row("Сохранить writes the typed row")
            << QStringList{"Добавить", "type:Новое", "Сохранить"} << withNew << 3 << QString();
        row("Удалить on a pending new row drops only it")
            << QStringList{"Добавить", "type:Новое", "Удалить"} << names << 2 << QString();
        row("Удалить deletes the current row") << QStringList{"Удалить"} << afterDelete << 1 << QString();
        // The table starts with two names, so the first two presses empty it and the third one
        // raises the error.
        row("Удалить on an empty list")
            << QStringList{"Удалить", "Удалить", "Удалить"} << QStringList{} << 0
            << QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset.");
        row("Сохранить with nothing pending")
            << QStringList{"Сохранить"} << names << 2
            << QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.");
    }
}

void ReferencesTest::buttons() {
    QFETCH(QString, which);
    QFETCH(QStringList, presses);
    QFETCH(QStringList, stored);
    QFETCH(int, shown);
    QFETCH(QString, error);
    WindowSet windows(twoNames);
    const ReferenceWindow window = reference(which);
    window.form->Show();
    QVERIFY(QTest::qWaitForWindowActive(window.form));
    // Any press that is not typing, adding or saving falls through to the delete button, so a
    // misspelt caption in the data would delete.
    for (const QString& press : presses) {
        if (press.startsWith(u"type:"))
            typeName(window, press.mid(5));
        else if (press == u"Добавить")
            click(window.form, "Button1");
        else if (press == u"Сохранить")
            click(window.form, window.saveButton);
        else
            click(window.form, window.deleteButton);
    }
    // The error is compared before the database is read, and ORDER BY 1 sorts by the selected
    // name, which makes the result independent of insertion order.
    QCOMPARE(windows.errors.last(), error);
    QCOMPARE(window.query->recordCount(), shown);
    QCOMPARE(windows.database.rows(
                 QStringLiteral("SELECT \"%1\" FROM %2 ORDER BY 1").arg(window.nameColumn, window.table)),
             stored);
}

void ReferencesTest::requiredNameLeftEmpty_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("specializations") << "Form5";
    QTest::newRow("actions") << "Form6";
}

void ReferencesTest::requiredNameLeftEmpty() {
    QFETCH(QString, which);
    WindowSet windows(twoNames);
    const ReferenceWindow window = reference(which);
    window.form->Show();
    QVERIFY(QTest::qWaitForWindowActive(window.form));
    // Saving a new row without a name must be refused with the column named in the message, the
    // row must stay in insert state, and the name cell must open for typing. The text is then
    // typed into whatever has the focus, which proves that the user can go on without a click. Two
    // names plus the new one make three.
    click(window.form, "Button1");
    click(window.form, window.saveButton);
    QCOMPARE(windows.errors.take(),
             QStringList{QStringLiteral("Field '%1' must have a value.").arg(window.nameColumn)});
    QCOMPARE(window.query->state(), Query::State::Insert);
    QCOMPARE(window.grid->currentIndex().column(), 1);
    QTRY_VERIFY(window.grid->viewport()->isAncestorOf(QApplication::focusWidget()));
    typeText(QApplication::focusWidget(), QStringLiteral("Выездная"));
    click(window.form, window.saveButton);
    QCOMPARE(window.query->state(), Query::State::Browse);
    QCOMPARE(windows.database.value(QStringLiteral("SELECT count(*) FROM %1").arg(window.table)),
             QStringLiteral("3"));
}

void ReferencesTest::visitWithTheEditorOpen() {
    WindowSet windows(twoNames);
    choose(Form2, "Dabav");
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    QTest::mouseClick(Form4->DBEdit5, Qt::LeftButton);
    typeText(Form4->DBEdit5, QStringLiteral("ул. Посещённая"));
    // Clicking the next field takes the focus off DBEdit5, as a user finishing the address would.
    QTest::mouseClick(Form4->DBEdit6, Qt::LeftButton);
    // The user reaches "Справочники" in the register's menu, which activates the register.
    Form2->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    visit([&] {
        QVERIFY(!Form2->isEnabled() && !Form4->isEnabled());
        // Choosing N2 inside the visit hides Form4, although Form4 is disabled at that moment; the
        // register must stay disabled until Form3 itself closes.
        choose(Form3, "N2");
        QVERIFY(Form4->isHidden());
        QVERIFY(!Form2->isEnabled());
        QVERIFY(Form3->isModal() && Form3->isVisible());
    });
    QVERIFY(Form3->isHidden());
    QVERIFY(Form2->isEnabled() && Form4->isEnabled() && Form4->isHidden());
    // Hiding the editor neither stores nor drops the new call: the query is still inserting, the
    // typed address is in its row, and the database still has the single call from twoNames.
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
    QCOMPARE(Form2->ADOQuery1->text(Form2->ADOQuery1->fieldByName(QStringLiteral("Адрес")).index),
             QStringLiteral("ул. Посещённая"));
    QCOMPARE(windows.database.callCount(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), Form2);
}

void ReferencesTest::referenceWindowOutlivesTheVisit() {
    WindowSet windows(twoNames);
    visit([&] {
        // A reference window opened during the visit must be usable beside the modal Form3, and
        // choosing its item a second time must leave it so.
        choose(Form3, "N3");
        choose(Form3, "N3");
        QVERIFY(Form5->isVisible() && Form5->isEnabled());
        QCOMPARE(QApplication::topLevelWidgets().count(Form5), 1);
    });
    QVERIFY(Form5->isVisible() && Form5->isEnabled());
    QVERIFY(Form2->isEnabled());
    // After the visit a click still has to reach the window's query, which a merely visible but
    // blocked window would not allow.
    click(Form5, "Button1");
    QCOMPARE(Form5->ADOQuery1->state(), Query::State::Insert);
}

void ReferencesTest::nextVisitDisablesAReferenceWindowLeftOpen() {
    WindowSet windows(twoNames);
    // Shown before the visit starts, Form6 is disabled along with the other windows. Choosing its
    // menu item during the visit does not enable it, unlike Form5 in the test above, which is
    // first opened inside the visit.
    Form6->Show();
    visit([&] {
        QVERIFY(!Form6->isEnabled());
        choose(Form3, "N4");
        QVERIFY(!Form6->isEnabled() && Form6->isVisible());
    });
    QVERIFY(Form6->isEnabled() && Form6->isVisible());
}

void ReferencesTest::closedWindowKeepsItsChangeInProgress() {
    WindowSet windows(twoNames);
    const ReferenceWindow window = reference(QStringLiteral("Form5"));
    Form5->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form5));
    click(Form5, "Button1");
    typeName(window, QStringLiteral("Незаконченная"));
    // Button4 only hides the form. The query lives on with its unsaved row, so showing the form
    // again brings back the insert state and the typed name, while the table still holds two rows.
    click(Form5, "Button4");
    QVERIFY(Form5->isHidden());
    Form5->Show();
    QCOMPARE(Form5->ADOQuery1->state(), Query::State::Insert);
    QCOMPARE(Form5->ADOQuery1->text(1), QStringLiteral("Незаконченная"));
    QCOMPARE(windows.database.value(QStringLiteral("SELECT count(*) FROM Specializaciy")),
             QStringLiteral("2"));
}

void ReferencesTest::unreachableDatabaseAtStartUp() {
    TestDatabase db;
    // The added suffix makes a path at which no database was created; it must be set before the
    // windows are made, as they connect on start-up.
    setCallDatabasePath(db.path() + QStringLiteral(".missing"));
    ErrorRecorder errors;
    Application application;
    createWindowSet(application);
    // Discards the messages from start-up, so the comparison below sees only what the button
    // presses cause.
    errors.take();
    Form5->Show();
    for (const char* button : {"Button1", "Button2", "Button3", "Button4"})
        click(Form5, button);
    // Four presses give three messages: adding and deleting need an open dataset, saving needs a
    // pending change, and Button4 closes the window without a message.
    QCOMPARE(errors.take(), QStringList({"ADOQuery1: Cannot perform this operation on a closed dataset.",
                                         "ADOQuery1: Dataset not in edit or insert mode.",
                                         "ADOQuery1: Cannot perform this operation on a closed dataset."}));
    QVERIFY(Form5->isHidden());
    // The forms go while the recorder and the test database are still alive.
    application.destroyForms();
}

QTEST_MAIN(ReferencesTest)
#include "tst_references.moc"
