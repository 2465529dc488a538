/*
 * Drives data-bound edits and grids with simulated keys, clicks and pastes, and checks three
 * things against each other: what the control shows, which state the query is in, and what the
 * database holds. A test first fills its own database, then builds a window whose edits and grid
 * hang on one query through a data source, so the rows exist before the controls load. Text passes
 * from the control into the query's current record when the focus leaves or an editor commits, and
 * from there into the database when the record is posted or the row is left. Messages to the user
 * are collected by a recorder, or shown in a real box that a timer dismisses.
 */
#include "DataComponents.h"
#include "ErrorRecorder.h"
#include "TestDatabase.h"
#include "Typing.h"

#include "controls/CellPainter.h"
#include "controls/DataEdit.h"
#include "controls/DataGrid.h"
#include "controls/DataSource.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"

#include "app/ErrorBox.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <sqlite3.h>

namespace {

// A window holding data components and bound controls, loaded as a window's definition is.
struct BoundWindow {
    // The controls are given the names of their source and field as plain strings, so they must
    // all exist before loadComponents runs. The constructor can throw an Error when a field name
    // is not in the query; the window member is destroyed with its children even then.
    explicit BoundWindow(const QString& sql, const QStringList& editFields = {}, bool grid = false) {
        query = addDataComponents(&window, sql).query;
        auto* layout = new QVBoxLayout(&window);
        // Names count from 1 while the list counts from 0: editFields[1] becomes DBEdit2, the name
        // that an error about that edit bears.
        for (int i = 0; i < editFields.size(); ++i) {
            auto* edit = new DataEdit(&window);
            edit->setObjectName(QStringLiteral("DBEdit%1").arg(i + 1));
            edit->setDataSource(QStringLiteral("DataSource1"));
            edit->setDataField(editFields[i]);
            layout->addWidget(edit);
            edits << edit;
        }
        // The parameter hides the member of the same name, hence this-> throughout the block.
        if (grid) {
            this->grid = new DataGrid(&window);
            this->grid->setObjectName(QStringLiteral("DBGrid1"));
            this->grid->setDataSource(QStringLiteral("DataSource1"));
            // The tests insert, edit and delete through the grid; a test that wants it read-only
            // sets that itself afterwards.
            this->grid->setReadOnly(false);
            layout->addWidget(this->grid);
        }
        // Neither of these is bound to data. They give the focus somewhere to go when a test has
        // to leave the grid or the edits.
        plain = new QLineEdit(&window);
        button = new QPushButton(QStringLiteral("Сохранить"), &window);
        layout->addWidget(plain);
        layout->addWidget(button);
        loadComponents(&window);
        window.show();
        // Focus changes reach a widget only while its window is active, and nearly every test
        // rests on them. Failure aborts the program, because a QVERIFY here would merely return
        // from the constructor and let the test run on with a half-working window.
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("window not active");
    }
    // Gives the field's position in the query. The grid tests use it as the model's column too, so
    // the grid's columns have to stand in field order.
    int column(const QString& name) const { return query->fieldByName(name).index; }

    // Owns the widgets below: each is created with this window as its parent, so the raw pointers
    // live as long as the window does and are not deleted by hand.
    QWidget window;
    Query* query;
    QList<DataEdit*> edits;
    // Stays null unless the constructor was asked for a grid.
    DataGrid* grid = nullptr;
    QLineEdit* plain;
    QPushButton* button;
};

// Passed to TestDatabase by the tests that need a text longer than its column. The macro has to
// expand to a string literal, since it is joined to the literal beside it.
const QString previousSchema = QStringLiteral(AMBULOG_SOURCE_DIR "/tests/fixtures/old-schema.sql");

// One call is added for each specialization, in this order. The tests count on what goes with
// them: row 0 has "Код" 1 and the address "ул. Ленина, д. 1", row 2 has the address "ул. Ленина,
// д. 3".
const QStringList threeCalls = {QStringLiteral("Линейная"), QStringLiteral("Кардиологическая"),
                                QStringLiteral("Педиатрическая")};

} // namespace

// The test runner calls each private slot as a test; a slot whose name ends in _data fills the
// table of rows for the slot of the same name without that ending, which then runs once for each
// row.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void cellsPaintAsTheStyleDoes_data();
    void cellsPaintAsTheStyleDoes();
    void keystrokeStartsEditing_data();
    void keystrokeStartsEditing();
    void escapeRestoresTheField();
    void leavingWritesAndMovingStores();
    void refusedCharacterIsDropped();
    void refusedTextKeepsTheFocus();
    void refusedTextShowsOneRealBox();
    void closedQueryLeavesEditBlankAndInert();
    void editTakesNoMoreThanTheColumnHolds();
    void whatTheUserAdds_data();
    void whatTheUserAdds();
    void gridEditorKeepsStoredTextAndTheSize();
    void hiddenEditShowsALongValueWhenShown();
    void missingFieldIsAnErrorOfTheEdit();
    void gridAndQueryShareTheCurrentRow();
    void gridKeyboardCommands();
    void controlsFollowTheirSourceOntoAnotherDataSet();
    void gridDropsAnUntouchedNewRowOnLeaving();
    void gridEditsInPlace();
    void typingNeverMovesTheGrid_data();
    void typingNeverMovesTheGrid();
    void gridOpensAnEmptyRequiredField();
    void aCutPasteIsSaid_data();
    void aCutPasteIsSaid();
    void aZeroCharacterHidesNothingInTheGrid();
};

// The key is pressed first and the character, if there is one, typed after it. The state is what
// the query must be in once both are done.
void ControlsTest::keystrokeStartsEditing_data() {
    QTest::addColumn<bool>("withRows");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("state");
    const int browse = int(Query::State::Browse), edit = int(Query::State::Edit),
              insert = int(Query::State::Insert);
    // End only moves the cursor, so the change of state in this row comes from the letter alone.
    QTest::newRow("a letter edits the current call")
        << true << int(Qt::Key_End) << QStringLiteral("ж") << edit;
    QTest::newRow("Backspace edits the current call") << true << int(Qt::Key_Backspace) << QString() << edit;
    QTest::newRow("Delete edits the current call") << true << int(Qt::Key_Delete) << QString() << edit;
    QTest::newRow("a cursor key leaves the call alone") << true << int(Qt::Key_Left) << QString() << browse;
    // With no record to edit, the same letter has to begin a new one: Insert, not Edit.
    QTest::newRow("with no rows a letter starts a new call")
        << false << int(Qt::Key_End) << QStringLiteral("ж") << insert;
}

void ControlsTest::keystrokeStartsEditing() {
    QFETCH(bool, withRows);
    QFETCH(int, key);
    QFETCH(QString, character);
    QFETCH(int, state);
    TestDatabase db;
    if (withRows)
        db.addCalls(threeCalls);
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {QStringLiteral("Адрес")});
    DataEdit* edit = w.edits[0];
    edit->setFocus();
    // At position 0 with nothing selected Backspace has nothing to delete, yet its row expects
    // Edit: the keystroke itself starts editing, not a change in the text. The Left key has
    // nowhere to go from here either and leaves the query in Browse.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key(key), Qt::NoModifier);
    if (!character.isEmpty())
        typeText(edit, character);
    QCOMPARE(int(w.query->state()), state);
}

// Escape undoes the field, not the record: the stored text comes back wholly selected, while the
// query stays in Edit, as it was after the first typed letter.
void ControlsTest::escapeRestoresTheField() {
    TestDatabase db;
    db.addCalls(threeCalls);
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {QStringLiteral("Адрес")});
    DataEdit* edit = w.edits[0];
    const QString stored = edit->text();
    edit->setFocus();
    typeText(edit, QStringLiteral("корпус 2"));
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->text(), stored);
    QCOMPARE(edit->selectedText(), stored);
    QCOMPARE(w.query->state(), Query::State::Edit);
}

// Follows a text through both steps: leaving an edit writes it into the query's record, and
// leaving the row stores that record. Two edits are needed to show that the focused one is written
// as well.
void ControlsTest::leavingWritesAndMovingStores() {
    TestDatabase db;
    db.addCalls(threeCalls);
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"),
                  {QStringLiteral("Адрес"), QStringLiteral("ФИО пациента")});
    w.edits[0]->setFocus();
    w.edits[0]->selectAll();
    typeText(w.edits[0], QStringLiteral("пр. Мира, д. 7"));
    w.edits[1]->setFocus();
    // Read from the query rather than the database, because at this point only the focus has moved
    // and the row has not been left.
    QCOMPARE(w.query->text(w.column(QStringLiteral("Адрес"))), QStringLiteral("пр. Мира, д. 7"));
    w.edits[1]->selectAll();
    typeText(w.edits[1], QStringLiteral("Сидоров"));
    // The second edit still has the focus: moving on writes its text too.
    w.query->moveTo(2);
    // The row that was left is index 0, whose "Код" is 1. The two columns come back as one string
    // joined by a bar.
    QCOMPARE(db.value(QStringLiteral("SELECT \"Адрес\", \"ФИО пациента\" FROM Vse WHERE \"Код\" = 1")),
             QStringLiteral("пр. Мира, д. 7|Сидоров"));
    // The edits now show the row moved to: index 2 is the third call.
    QCOMPARE(w.edits[0]->text(), QStringLiteral("ул. Ленина, д. 3"));
}

// A letter is no part of a number, so it is dropped as it is typed and does not even start an
// edit. A digit goes through the same path and is taken.
void ControlsTest::refusedCharacterIsDropped() {
    TestDatabase db;
    db.addCalls(threeCalls);
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {QStringLiteral("Номер бригады")});
    DataEdit* edit = w.edits[0];
    edit->setFocus();
    // The first call's brigade number is 1. With the cursor at its end and nothing selected, the
    // accepted 5 is appended and gives 15 rather than 51 or 5.
    edit->end(false);
    typeText(edit, QStringLiteral("a"));
    QCOMPARE(edit->text(), QStringLiteral("1"));
    QCOMPARE(w.query->state(), Query::State::Browse);
    typeText(edit, QStringLiteral("5"));
    QCOMPARE(edit->text(), QStringLiteral("15"));
}

// Every character of 31.02.2020 may stand in a date, so typing lets the text through; that there
// is no such day comes out only when the edit is left. The text then has to stay where the user
// can correct it.
void ControlsTest::refusedTextKeepsTheFocus() {
    TestDatabase db;
    db.addCalls(threeCalls);
    ErrorRecorder errors;
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"),
                  {QStringLiteral("Дата рождения"), QStringLiteral("Адрес")});
    DataEdit* edit = w.edits[0];
    edit->setFocus();
    typeText(edit, QStringLiteral("31.02.2020"));
    w.edits[1]->setFocus();
    QCOMPARE(errors.take(),
             QStringList{QStringLiteral("В поле «Дата рождения» введено «31.02.2020», а нужна дата, например "
                                        "05.03.2024. Запись пока не сохранена: исправьте значение.")});
    // Waits instead of checking at once, since the focus may come back only after further events
    // have run. The refused text is selected when it does, so the user can type over it.
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QStringLiteral("31.02.2020"));
    QCOMPARE(w.query->state(), Query::State::Edit);
    // Posting directly, without leaving the edit, meets the same refusal with the same words, so a
    // bad date cannot get round the check on leaving.
    QCOMPARE(attempt([&] { w.query->post(); }),
             QStringLiteral("В поле «Дата рождения» введено «31.02.2020», а нужна дата, например 05.03.2024. "
                            "Запись пока не сохранена: исправьте значение."));
}

// The real box takes the activation from the window; that must not count as
// leaving the edit, or each box would bring the next.
void ControlsTest::refusedTextShowsOneRealBox() {
    TestDatabase db;
    db.addCalls(threeCalls);
    // Installs the program's real message box in place of a recorder: the effect under test comes
    // from the box's own activation, which a recorder does not cause.
    setMessageHandler(&ErrorBox::handler());
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"),
                  {QStringLiteral("Дата рождения"), QStringLiteral("Адрес")});
    QStringList shown;
    // The box runs its own event loop, in which this timer still fires. Without it nobody would
    // press OK and the test would wait for ever.
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    dismisser.start(50);
    DataEdit* edit = w.edits[0];
    // Real clicks move the focus here, as a user would, instead of calls to setFocus.
    QTest::mouseClick(edit, Qt::LeftButton);
    typeText(edit, QStringLiteral("31.02.2020"));
    QTest::mouseClick(w.edits[1], Qt::LeftButton);
    // Waits for the first box only; a second one would be caught by the comparison of the whole
    // list below.
    QTRY_COMPARE(shown.size(), 1);
    // A box that brought another shows it while it is itself still open, so
    // once no box is open every box shown has been counted.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(shown,
             QStringList{QStringLiteral("В поле «Дата рождения» введено «31.02.2020», а нужна дата, например "
                                        "05.03.2024. Запись пока не сохранена: исправьте значение.")});
    // What the window gives the focus back to once it is active again.
    QCOMPARE(w.window.focusWidget(), edit);
    QCOMPARE(edit->selectedText(), QStringLiteral("31.02.2020"));
}

void ControlsTest::closedQueryLeavesEditBlankAndInert() {
    TestDatabase db;
    db.addCalls(threeCalls);
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {QStringLiteral("Адрес")});
    DataEdit* edit = w.edits[0];
    // Shows that the edit had a text to lose, so that the blank found after closing is the effect
    // of closing.
    QVERIFY(!edit->text().isEmpty());
    w.query->close();
    QVERIFY(edit->text().isEmpty());
    edit->setFocus();
    // Typing into an edit whose query is closed neither leaves text behind nor opens the query or
    // starts a record.
    typeText(edit, QStringLiteral("абв"));
    QVERIFY(edit->text().isEmpty());
    QCOMPARE(w.query->state(), Query::State::Closed);
}

// The database has no calls, so the first letter starts a new one. The column takes one character:
// of "МЖ" the "М" is kept and the "Ж" refused.
void ControlsTest::editTakesNoMoreThanTheColumnHolds() {
    TestDatabase db;
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {QStringLiteral("Пол")});
    DataEdit* edit = w.edits[0];
    edit->setFocus();
    typeText(edit, QStringLiteral("МЖ"));
    QCOMPARE(edit->text(), QStringLiteral("М"));
}

// Each row: the value another client stored in the first call, what the user
// does in the bound edit, what the edit then shows and what posting stores.
// The size limit stops only added characters, counted as the database counts
// them; typing and pasting take the same characters. The file is of the
// previous schema, which let any client store a text longer than its column.
void ControlsTest::whatTheUserAdds_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("saved");
    // The address column takes 100 characters, so this text is 50 over its size and the next one
    // fills it exactly.
    const QString longer(150, u'я');
    const QString full(100, u'я');
    // One character to the database but two units in a QString. A text of 99 letters and this
    // emoji is thus 100 characters, which fit, although QString counts its length as 101; a limit
    // on QString length would refuse it or cut it in half.
    const QString emoji = QStringLiteral("😀");
    const QString address = QStringLiteral("Адрес");
    QTest::newRow("a stored text longer than the column is shown whole")
        << address << longer << QStringList{} << longer << longer;
    QTest::newRow("one Backspace in a longer stored text deletes one character, nothing more")
        << address << longer << QStringList{QStringLiteral("backspace")} << longer.left(149)
        << longer.left(149);
    QTest::newRow("a character typed into a text at its size is refused")
        << address << full << QStringList{QStringLiteral("type:ж")} << full << full;
    QTest::newRow("an emoji pasted into the last free place is one character, kept whole")
        << address << full.left(99) << QStringList{QStringLiteral("paste:") + emoji} << full.left(99) + emoji
        << full.left(99) + emoji;
    QTest::newRow("an emoji pasted at the size is refused, not cut in half")
        << address << full << QStringList{QStringLiteral("paste:") + emoji} << full << full;
    // The room is 2 characters: the letter takes one, the emoji the other, and the last letter is
    // left out. 98 + 1 + 1 = 100.
    QTest::newRow("a paste longer than the room stops at a whole character")
        << address << full.left(98) << QStringList{QStringLiteral("paste:а") + emoji + QStringLiteral("б")}
        << full.left(98) + QStringLiteral("а") + emoji << full.left(98) + QStringLiteral("а") + emoji;
    // A null stored value leaves the column NULL, so the edit starts blank.
    QTest::newRow("a leading minus is typed into a brigade number")
        << QStringLiteral("Номер бригады") << QString() << QStringList{QStringLiteral("type:-5")}
        << QStringLiteral("-5") << QStringLiteral("-5");
    QTest::newRow("a date is typed with the separators that a paste may bring")
        << QStringLiteral("Дата вызова") << QString()
        << QStringList{QStringLiteral("type:2025-12-15 08:30:00")} << QStringLiteral("2025-12-15 08:30:00")
        << QStringLiteral("2025-12-15 08:30:00");
    // Typing "1x" leaves "1". The paste is refused whole because of its "y", not trimmed, so the
    // third action types the rest; had the paste gone in without the letter, ".05.1950" would
    // stand there twice. The date is saved in year-month-day order.
    QTest::newRow("a letter is refused in a date whether typed or pasted")
        << QStringLiteral("Дата рождения") << QString()
        << QStringList{QStringLiteral("type:1x"), QStringLiteral("paste:.05.1950y"),
                       QStringLiteral("type:.05.1950")}
        << QStringLiteral("1.05.1950") << QStringLiteral("1950-05-01");
}

// Prepares one call, plays the row's actions in the edit, and checks first the text shown, then
// the text stored. The actions work at the end of the text, where the size limit bites.
void ControlsTest::whatTheUserAdds() {
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QStringList, actions);
    QFETCH(QString, shown);
    QFETCH(QString, saved);
    TestDatabase db(sqliteEngine, previousSchema);
    db.addCalls({QStringLiteral("Линейная")});
    db.exec(QStringLiteral("UPDATE Vse SET \"%1\" = NULL").arg(field));
    if (!stored.isNull()) {
        // A separate connection plays the other client. With its check constraints ignored it can
        // store a text that is longer than the column's size.
        sqlite3* other = openOtherConnection(db.path());
        sqlite3_exec(other, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(other, QStringLiteral("UPDATE Vse SET \"%1\" = ?").arg(field).toUtf8().constData(),
                           -1, &statement, nullptr);
        // SQLITE_TRANSIENT makes SQLite copy the bytes. The array from toUtf8 is gone at the end
        // of this line, before sqlite3_step reads the value.
        sqlite3_bind_text(statement, 1, stored.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(statement), SQLITE_DONE);
        // The statement has to be finalized first: sqlite3_close refuses to close a connection
        // that still has an open one.
        sqlite3_finalize(statement);
        sqlite3_close(other);
    }
    // A paste cut to the room is told (aCutPasteIsSaid) once the paste is done.
    ErrorRecorder boxes;
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {field});
    DataEdit* edit = w.edits[0];
    edit->setFocus();
    edit->end(false);
    for (const QString& action : std::as_const(actions)) {
        if (action == u"backspace") {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (action.startsWith(u"type:")) {
            // The prefix is cut off by its length: 5 characters for "type:", 6 for "paste:" below.
            typeText(edit, action.mid(5));
        } else {
            QApplication::clipboard()->setText(action.mid(6));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        }
    }
    QCOMPARE(edit->text(), shown);
    // With no actions the query is still browsing and there is nothing to post; the stored value
    // must then be the one the other client wrote.
    if (w.query->editing())
        w.query->post();
    QCOMPARE(db.value(QStringLiteral("SELECT \"%1\" FROM Vse").arg(field)), saved);
    // Delivers a message about a cut paste that may still be queued while the recorder is there to
    // take it.
    QCoreApplication::sendPostedEvents();
}

// The in-place editor of a reference grid holds a longer stored name whole
// and takes no more characters than the column's size.
void ControlsTest::gridEditorKeepsStoredTextAndTheSize() {
    TestDatabase db(sqliteEngine, previousSchema);
    const QString longer(60, u'я');
    sqlite3* other = openOtherConnection(db.path());
    // In SQLite's printf a precision on %c repeats the character, so this stores 60 letters in a
    // column whose size is 50, and a second, short name beside it.
    QCOMPARE(sqlite3_exec(
                 other,
                 "PRAGMA ignore_check_constraints = ON;"
                 "INSERT INTO Specializaciy (\"Специализация\") VALUES (printf('%.60c', 'я')), ('Линейная')",
                 nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(other);
    BoundWindow w(QStringLiteral("Select* from Specializaciy"), {}, true);
    DataGrid* grid = w.grid;
    grid->setFocus();
    // Column 0 is "Код", column 1 the specialization.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    // F2 opens an editor inside the cell and gives it the focus, which is how the test gets hold
    // of it. The cast gives null if no line edit was opened.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), longer);
    QTest::keyClick(editor, Qt::Key_End);
    // Takes one letter off an overlong name: 60 becomes 59, still above the size, and the
    // remainder must not be cut to 50.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
    // Moving to the other row leaves the first one, so the shortened name is stored.
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_End);
    // "Линейная" has 8 letters, so of these 60 the first 42 fit and the remaining 18 are refused.
    typeText(editor, QString(60, u'ж'));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Специализация\" FROM Specializaciy ORDER BY \"Код\"")),
             QStringList({longer.left(59), QStringLiteral("Линейная") + QString(42, u'ж')}));
}

// A megabyte address costs a hidden edit nothing while the user clicks
// through the rows; shown, the edit holds the whole value.
void ControlsTest::hiddenEditShowsALongValueWhenShown() {
    // The address below is far longer than its column, hence the previous schema.
    TestDatabase db(sqliteEngine, previousSchema);
    db.addCalls(threeCalls);
    const QString longAddress(1000000, u'я');
    db.exec(QStringLiteral("UPDATE Vse SET \"Адрес\" = ? WHERE \"Код\" = 2"), {longAddress});
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {QStringLiteral("Адрес")});
    DataEdit* edit = w.edits[0];
    edit->hide();
    w.query->moveTo(1);
    // Blank, and not still showing the first row's address: while hidden the edit does not take up
    // the text of the row moved to.
    QVERIFY(edit->text().isEmpty());
    edit->show();
    QCOMPARE(edit->text(), longAddress);
    // With the edit visible again, a move refreshes it straight away.
    w.query->moveTo(0);
    QCOMPARE(edit->text(), QStringLiteral("ул. Ленина, д. 1"));
}

// The exception comes out of the BoundWindow constructor, so the window exists only inside the
// try. The first edit names a real field; the message has to point at the second. If nothing were
// thrown the message would stay empty and the comparison fail.
void ControlsTest::missingFieldIsAnErrorOfTheEdit() {
    TestDatabase db;
    QString message;
    try {
        BoundWindow w(QStringLiteral("SELECT * FROM Vse"),
                      {QStringLiteral("Адрес"), QStringLiteral("Возраст")});
    } catch (const Error& error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("DBEdit2: Field 'Возраст' not found"));
}

void ControlsTest::gridAndQueryShareTheCurrentRow() {
    TestDatabase db;
    db.addCalls(threeCalls);
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {}, true);
    DataGrid* grid = w.grid;
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the grid
    // itself.
    const QRect cell = grid->visualRect(grid->model()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // Checked in both directions: a click in the grid moves the query, then a move of the query
    // moves the grid's current cell.
    QCOMPARE(w.query->currentRow(), 2);
    w.query->moveTo(0);
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // Widths the user dragged survive a new result with the same fields.
    grid->setColumnWidth(2, 333);
    w.query->close();
    w.query->open();
    QCOMPARE(grid->columnWidth(2), 333);
}

// Walks one grid through its keys in order; each step starts from the row and state the step
// before it left, so steps cannot be swapped or dropped alone.
void ControlsTest::gridKeyboardCommands() {
    TestDatabase db;
    db.exec(QStringLiteral(
        "INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная'), ('Кардиологическая')"));
    BoundWindow w(QStringLiteral("Select* from Specializaciy"), {}, true);
    DataGrid* grid = w.grid;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(w.query->state(), Query::State::Insert);
    QCOMPARE(w.query->currentRow(), 0);
    // Insert opened an empty row at index 0, above the current one. Leaving it untouched with Down
    // drops it, and the former first row is again at index 0, which is why the current row stays 0
    // and the count 2.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(w.query->state(), Query::State::Browse);
    QCOMPARE(w.query->recordCount(), 2);
    QCOMPARE(w.query->currentRow(), 0);
    // The first Down reaches the last row, index 1; the second goes past the end and starts a new
    // row at index 2.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(w.query->state(), Query::State::Insert);
    QCOMPARE(w.query->currentRow(), 2);
    // Going up from the untouched new row drops it, too.
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(w.query->recordCount(), 2);

    grid->setCurrentIndex(grid->model()->index(0, 1));
    // Tab runs on from the last column into the next row: (0, 1) to (1, 0), then to (1, 1). The
    // query's current row follows.
    QTest::keyClick(grid, Qt::Key_Tab);
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 0));
    QCOMPARE(w.query->currentRow(), 1);
    QTest::keyClick(grid, Qt::Key_Tab);
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));

    ErrorRecorder boxes;
    // Ctrl+Delete asks before deleting. The answer is set again before each question: first no,
    // and both rows remain, then yes, and the current one, index 1, goes.
    ErrorBox::setNextAnswerForTests(false);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Specializaciy")), QStringLiteral("2"));
    ErrorBox::setNextAnswerForTests(true);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    // Both questions were put to the user, the refused one included.
    QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("Delete record?")));
    QCOMPARE(boxes.captions(), QStringList(2, ErrorBox::title()));
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Специализация\" FROM Specializaciy")),
             QStringList{QStringLiteral("Линейная")});
}

// Going to the button by mouse keeps the untouched new row, so the query is still in Insert; going
// to the plain line edit drops it and leaves the one stored row.
void ControlsTest::gridDropsAnUntouchedNewRowOnLeaving() {
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    BoundWindow w(QStringLiteral("Select* from Specializaciy"), {}, true);
    w.grid->setFocus();
    QTest::keyClick(w.grid, Qt::Key_Insert);
    w.button->setFocus(Qt::MouseFocusReason);
    QCOMPARE(w.query->state(), Query::State::Insert);
    w.grid->setFocus();
    w.plain->setFocus();
    QCOMPARE(w.query->state(), Query::State::Browse);
    QCOMPARE(w.query->recordCount(), 1);
}

void ControlsTest::gridEditsInPlace() {
    TestDatabase db;
    db.exec(QStringLiteral(
        "INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная'), ('Кардиологическая')"));
    BoundWindow w(QStringLiteral("Select* from Specializaciy"), {}, true);
    DataGrid* grid = w.grid;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    // The focus must have moved off the grid to a cell editor; otherwise the keys below would be
    // sent to the grid.
    QVERIFY(editor && editor != grid);
    // Selects the old name, so that the typed one replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeText(editor, QStringLiteral("Линейная (ночная)"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Return hands the text to the query but does not store it: the record stays in Edit, and the
    // row's header shows that with its mark.
    QTRY_COMPARE(w.query->state(), Query::State::Edit);
    QCOMPARE(grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("I"));
    // Leaving the row posts the record. The result is sorted by name, so "Кардиологическая" comes
    // first although it was inserted second.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(db.rows(QStringLiteral("SELECT \"Специализация\" FROM Specializaciy ORDER BY 1")),
             QStringList({QStringLiteral("Кардиологическая"), QStringLiteral("Линейная (ночная)")}));
}

// The toolkit's views jump to the row whose current column starts with the typed text.
void ControlsTest::typingNeverMovesTheGrid_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::newRow("a letter typed into the read-only grid")
        << true << QStringLiteral("Специализация бригады") << QStringLiteral("П");
    QTest::newRow("a digit typed into the read-only grid")
        << true << QStringLiteral("Код") << QStringLiteral("3");
    QTest::newRow("a digit typed into a column the editable grid cannot edit")
        << false << QStringLiteral("Код") << QStringLiteral("3");
}

void ControlsTest::typingNeverMovesTheGrid() {
    QFETCH(bool, readOnly);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    TestDatabase db;
    db.addCalls(threeCalls);
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {}, true);
    // Replaces the editable setting that BoundWindow gave the grid.
    w.grid->setReadOnly(readOnly);
    w.grid->setFocus();
    w.grid->setCurrentIndex(w.grid->model()->index(0, w.column(column)));
    typeText(w.grid, typed);
    QCOMPARE(w.grid->currentIndex().row(), 0);
    QCOMPARE(w.query->currentRow(), 0);
    // Beyond staying on its row, the key must not start an edit either, even in the editable grid,
    // where "Код" cannot be edited.
    QCOMPARE(w.query->state(), Query::State::Browse);
}

// The cell opens once the real box naming the field has been dismissed: a
// cell editor opened before would close as the box takes the activation.
void ControlsTest::gridOpensAnEmptyRequiredField() {
    TestDatabase db;
    setMessageHandler(&ErrorBox::handler());
    BoundWindow w(QStringLiteral("Select* from Specializaciy"), {}, true);
    QString shown;
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    dismisser.start(50);
    // Posts a new record with nothing filled in, which the required specialization forbids. The
    // refusal reaches the user through the message handler, and the box has been dismissed by the
    // time guarded returns.
    w.query->insert();
    guarded([&] { w.query->post(); });
    QCOMPARE(shown, QStringLiteral("Field 'Специализация' must have a value."));
    // The grid has already gone to the column that the message names.
    QCOMPARE(w.grid->currentIndex().column(), w.column(QStringLiteral("Специализация")));
    // As the window manager does once the box has gone.
    QApplication::setActiveWindow(&w.window);
    // The cell editor is a child of the viewport, so a focus widget found inside it means that the
    // cell is open for typing. The new record is still in Insert, ready to be completed.
    QTRY_VERIFY(w.grid->viewport()->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(w.query->state(), Query::State::Insert);
}

// A data source given another query takes its controls along: they show the
// new query's rows and write into it, and the old query no longer moves them.
void ControlsTest::controlsFollowTheirSourceOntoAnotherDataSet() {
    TestDatabase db;
    db.addCalls(threeCalls);
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {QStringLiteral("Специализация бригады")}, true);
    Query* calls = w.query;
    // Declared after the window and so destroyed before it, although it is given the window as its
    // parent.
    Query other(&w.window);
    other.setConnection(QStringLiteral("ADOConnection1"));
    // The alias gives this query a field with the very name the edit is bound to; the edit looks
    // its field up by name in whatever query it is given.
    other.setSql(
        QStringLiteral("SELECT \"Код\", \"Специализация\" AS \"Специализация бригады\" FROM Specializaciy"));
    // Built by hand after the window was loaded, this query has to have the name of its connection
    // resolved here, among the window's children, before it can open.
    other.loaded([&w](const QString& name) { return w.window.findChild<QObject*>(name); });
    other.open();
    DataSource* source = w.edits[0]->dataSource();
    source->useDataSet(&other);

    // One row, where the old query had three.
    QCOMPARE(w.grid->model()->rowCount(), 1);
    QCOMPARE(w.edits[0]->text(), QStringLiteral("Линейная"));
    calls->moveTo(2);
    // The old query has moved to another call, and the edit goes on showing the new query's text.
    QCOMPARE(w.edits[0]->text(), QStringLiteral("Линейная"));
    w.edits[0]->setFocus();
    // With the cursor at the end the two letters are appended: "Линейная" becomes "Линейнаяая".
    QTest::keyClick(w.edits[0], Qt::Key_End);
    typeText(w.edits[0], QStringLiteral("ая"));
    // Leaving the edit writes its text. The new query goes into Edit, and the old one must not.
    w.plain->setFocus();
    QCOMPARE(other.state(), Query::State::Edit);
    QVERIFY(!calls->editing());
    other.post();
    QCOMPARE(db.value(QStringLiteral("SELECT \"Специализация\" FROM Specializaciy")),
             QStringLiteral("Линейнаяая"));
}

// The last column tells whether CellPainter draws the text itself, from a layout that it keeps, or
// leaves the cell to the style. The state is a combination of style flags held as an int.
void ControlsTest::cellsPaintAsTheStyleDoes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("laidOutOnce");
    const int normal = QStyle::State_Enabled | QStyle::State_Active;
    QTest::newRow("a short text") << QStringLiteral("Линейная") << normal << true;
    QTest::newRow("a text too long for the cell ends in an ellipsis")
        << QStringLiteral("ул. Первомайская, д. 105, кв. 164, подъезд 3") << normal << true;
    QTest::newRow("the selected cell")
        << QStringLiteral("Кардиологическая") << (normal | int(QStyle::State_Selected)) << true;
    QTest::newRow("the selected cell, its window inactive")
        << QStringLiteral("12.01.2022 12:06:05") << int(QStyle::State_Enabled | QStyle::State_Selected)
        << true;
    QTest::newRow("a disabled grid") << QStringLiteral("Ж") << int(QStyle::State_None) << true;
    QTest::newRow("the focused cell is left to the style")
        << QStringLiteral("Кардиологическая")
        << (normal | int(QStyle::State_Selected | QStyle::State_HasFocus)) << false;
    QTest::newRow("a text on two lines is left to the style")
        << QStringLiteral("ул. Лесная,\nд. 108") << normal << false;
    QTest::newRow("a text ending in spaces is left to the style")
        << QStringLiteral("Петров                   ") << normal << false;
}

namespace {
// A table's options for its cells, as the grid gets them.
class Table : public QTableView {
public:
    using QTableView::initViewItemOption;
};
} // namespace

// A cell's text laid out once and kept is painted exactly as the style paints
// it, the first time and when it is painted again from what was kept: in the
// program's font, in a cell away from the corner, in colours that differ for
// each state.
void ControlsTest::cellsPaintAsTheStyleDoes() {
    QFETCH(QString, text);
    QFETCH(int, state);
    QFETCH(bool, laidOutOnce);
    // If the font file is absent the call just fails and Qt substitutes another font. The
    // comparison still holds, because both images are painted from one option.
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    Table table;
    table.setWordWrap(false);
    table.setFont(QFont(QStringLiteral("Tahoma"), 8));
    QPalette palette = table.palette();
    const std::pair<QPalette::ColorGroup, QColor> colours[] = {{QPalette::Active, Qt::darkBlue},
                                                               {QPalette::Inactive, Qt::darkGreen},
                                                               {QPalette::Disabled, Qt::gray}};
    // Each group gets its own colour, and selected text a lighter one, so taking the colour of the
    // wrong state would show as a difference between the images.
    for (const auto& [group, colour] : colours) {
        palette.setColor(group, QPalette::Text, colour);
        palette.setColor(group, QPalette::HighlightedText, colour.lighter(180));
    }
    table.setPalette(palette);
    QStyleOptionViewItem option;
    table.initViewItemOption(&option);
    // A cell 140 wide at (9, 7) in an image 160 wide leaves 9 pixels free on the left and 11 on
    // the right, with 7 above and below. Painting at the wrong offset or outside the cell
    // therefore shows.
    option.rect = QRect(9, 7, 140, table.fontMetrics().height() + 4);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.state = QStyle::State(state);
    // Runs a drawing function on a fresh white image of the same size each time, so two results
    // can be compared pixel by pixel.
    const auto painted = [&option](const auto& draw) {
        QImage image(option.rect.size() + QSize(20, 14), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        draw(&painter);
        return image;
    };
    const QImage byStyle = painted([&](QPainter* painter) {
        table.style()->drawControl(QStyle::CE_ItemViewItem, &option, painter, &table);
    });
    // Kept outside the loop on purpose: the second pass has to meet the layout that the first one
    // left behind.
    const CellPainter cells;
    for (int time = 0; time < 2; ++time) {
        bool drawn = false;
        const QImage byCells = painted([&](QPainter* painter) { drawn = cells.paint(painter, option); });
        QCOMPARE(drawn, laidOutOnce);
        // Compared in both cases: where paint returns false, the cell must have been drawn all the
        // same, by way of the style.
        QCOMPARE(byCells, byStyle);
    }
}

// Each row: where the user pastes (an edit of a call's field, or the grid of a
// reference list), what the field holds before, how much is pasted, and what
// the user is told; the field then holds what it could take, and that is saved.
void ControlsTest::aCutPasteIsSaid_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("pasted");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("kept");
    const QString calls = QStringLiteral("SELECT * FROM Vse");
    const QString specializations = QStringLiteral("Select* from Specializaciy");
    // Russian numbers group their digits with a no-break space.
    const QString megabyte = QStringLiteral("1\u00a0048\u00a0576");
    // The first number is how many characters were taken, the second how many were pasted. A null
    // text in this column means that no message is expected.
    const QString told = QStringLiteral("Вставлено %1 из %2 символов: поле длиннее не принимает.");
    QTest::newRow("a megabyte into the register's specialization")
        << calls << "Специализация бригады" << QString() << 1048576 << told.arg(u"50", megabyte) << 50;
    QTest::newRow("a megabyte into the address")
        << calls << "Адрес" << QString() << 1048576 << told.arg(u"100", megabyte) << 100;
    // "Иванов" is 6 characters, so 94 of the 200 fit into 100. The message counts what was
    // inserted, not what the field then holds.
    QTest::newRow("into the patient's name after what it holds")
        << calls << "ФИО пациента" << QStringLiteral("Иванов") << 200 << told.arg(u"94", u"200") << 100;
    QTest::newRow("into the action") << calls << "Действие" << QString() << 101 << told.arg(u"100", u"101")
                                     << 100;
    // A paste of which nothing fits is told as well, as 0 of 5.
    QTest::newRow("into a field already full")
        << calls << "Адрес" << QString(100, u'д') << 5 << told.arg(u"0", u"5") << 100;
    QTest::newRow("a name of 10,000 characters in a reference list's grid")
        << specializations << "Специализация" << QString() << 10000
        << told.arg(u"50", QStringLiteral("10\u00a0000")) << 50;
    // The boundary: exactly 100 characters into an empty column of 100 lose nothing.
    QTest::newRow("a paste that fits is not told")
        << calls << "Адрес" << QString() << 100 << QString() << 100;
}

// One body serves both places of pasting. In an edit the paste goes after the stored text; in the
// grid it replaces the whole name. From there on both are checked alike: message, text shown, text
// saved.
void ControlsTest::aCutPasteIsSaid() {
    QFETCH(QString, sql);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(int, pasted);
    QFETCH(QString, told);
    QFETCH(int, kept);
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная')"));
    // Told apart by the spelling of the two queries, with case counting: "Select*" is the
    // reference list, "SELECT *" the calls.
    const bool inGrid = sql.startsWith(u"Select*");
    if (!inGrid)
        db.addCall({{field, stored.isNull() ? QVariant() : QVariant(stored)}});
    ErrorRecorder boxes;
    BoundWindow w(sql, inGrid ? QStringList{} : QStringList{field}, inGrid);
    // Null when the window has no edits; the grid branch then puts the cell's editor in its place.
    QLineEdit* edit = w.edits.value(0);
    if (inGrid) {
        w.grid->setFocus();
        w.grid->setCurrentIndex(w.grid->model()->index(0, w.column(field)));
        QTest::keyClick(w.grid, Qt::Key_F2);
        edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);
        // The paste is to replace "Линейная", which is why the stored text plays no part in what
        // the grid is expected to hold.
        edit->selectAll();
    } else {
        edit->setFocus();
        edit->end(false);
    }
    QApplication::clipboard()->setText(QString(pasted, u'ж'));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // The message comes once the paste is done, possibly after the key press has returned, so it
    // is waited for.
    QTRY_COMPARE(boxes.texts(), told.isNull() ? QStringList{} : QStringList{told});
    // The text as it would be without a limit, cut to what is kept: 6 letters of the name and 200
    // pasted make 206, of which the first 100 stay.
    const QString holds = (inGrid ? QString() : stored) + QString(pasted, u'ж');
    QCOMPARE(edit->text(), holds.left(kept));
    if (inGrid) {
        QTest::keyClick(edit, Qt::Key_Return);
        // Return commits the cell's editor; posting must wait until the query has taken the text
        // and is editing.
        QTRY_VERIFY(w.query->editing());
    }
    w.query->post();
    QCOMPARE(db.value(QStringLiteral("SELECT \"%1\" FROM %2 ORDER BY \"Код\" LIMIT 1")
                          .arg(field, inGrid ? u"Specializaciy" : u"Vse")),
             holds.left(kept));
    // Compared again after saving: posting the cut text brings no second message.
    QCOMPARE(boxes.texts(), told.isNull() ? QStringList{} : QStringList{told});
}

// A zero character another program stored inside a text ends the text where
// it is painted; the grid shows it as a mark and the rest of the text after it.
void ControlsTest::aZeroCharacterHidesNothingInTheGrid() {
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Vse (\"Адрес\") VALUES ('ул. Ленина' || char(0) || 'д. 5')"));
    BoundWindow w(QStringLiteral("SELECT * FROM Vse"), {}, true);
    QCOMPARE(w.grid->model()->index(0, w.column(QStringLiteral("Адрес"))).data().toString(),
             QStringLiteral("ул. Ленина\u2400д. 5"));
}

// Supplies main with a QApplication and runs the slots. The generated code is included below
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
