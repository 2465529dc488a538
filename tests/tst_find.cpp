/*
 * Drives the register's windows with typed text, clicks and menu choices, and compares what the
 * grid shows with what the query behind it still holds. A test that needs the windows first builds
 * a WindowSet from a function that fills the database; the helpers then reach the windows through
 * the global Form2, so the set has to outlive their use. Narrowing by the find line hides rows in
 * the grid's model while the query keeps them all, so the checks read the two separately. The rest
 * cover sorting by header, column widths, accessible names, the editor's offered names and the
 * question box.
 */
#include "TurnWatch.h"
#include "Typing.h"
#include "WindowSet.h"

#include "app/ErrorBox.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "references/Unit5.h"
#include "references/Unit6.h"
#include "register/FindLine.h"
#include "register/Unit2.h"
#include "register/Unit4.h"
#include "reports/widgets/ReportWindow.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCompleter>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

// Names the rows in the expectations: the five patients are all different, so a list of them tells
// both which calls are shown and in what order.
const QString patient = QStringLiteral("ФИО пациента");

// Five calls of two days, with the letters that fold: capitals, ё, Latin.
void fillCalls(TestDatabase& db) {
    // The texts come as UTF-8 literals and are converted here. The calls are added one by one to
    // an empty table, so they are numbered 1 to 5 in the order below, which the tests that search
    // by number rely on.
    const auto add = [&db](int brigade, const char* specialization, const char* date, const char* address,
                           const char* name, const char* birth) {
        db.addCall({{QStringLiteral("Номер бригады"), brigade},
                    {QStringLiteral("Специализация бригады"), QString::fromUtf8(specialization)},
                    {QStringLiteral("Дата вызова"), QString::fromUtf8(date)},
                    {QStringLiteral("Адрес"), QString::fromUtf8(address)},
                    {QStringLiteral("ФИО пациента"), QString::fromUtf8(name)},
                    {QStringLiteral("Дата рождения"), QString::fromUtf8(birth)}});
    };
    // Ten minutes before midnight, so a period that begins on the 4th must leave it out and one
    // that ends on the 3rd must take it in.
    add(6, "Линейная", "2027-01-03 23:50:00", "ул. Садовая, д. 1", "Яковлев Пётр", "1980-03-01");
    // One minute before 08:00, against the next call exactly at 08:00; this is also the name that
    // begins with a capital Ё.
    add(2, "Кардиологическая", "2027-01-04 07:59:00", "пр. Мира, д. 12", "Ёлкина Анна", "1950-12-24");
    add(6, "Линейная", "2027-01-04 08:00:00", "ул. Ленина, д. 5", "Егоров Иван", "1961-06-05");
    // The one call in Latin letters; its address holds a 5, as Егоров's does, and it alone has
    // brigade 3.
    add(3, "Педиатрическая", "2027-01-04 12:30:00", "Lenin street 5", "Smith John", "2001-07-15");
    add(6, "Линейная", "2027-01-05 09:15:00", "ул. Садовая, д. 7", "Петрова Ольга", "1975-02-02");
}

// The column's texts of the rows the grid shows, in its order.
QStringList shown(const QString& column) {
    // Read through the grid's model rather than the query, because the model holds the narrowed
    // rows. The column's index comes from the query's field, so the two must keep their columns in
    // the same order.
    const QAbstractItemModel* rows = Form2->DBGrid1->model();
    const int index = Form2->ADOQuery1->fieldByName(column).index;
    QStringList values;
    for (int row = 0; row < rows->rowCount(); ++row)
        values << rows->index(row, index).data().toString();
    return values;
}

// The current call as the query knows it. Its row counts all the records, while the grid's current
// index counts the shown ones: with three of five shown, the query's row 2 can be the grid's row
// 1.
QString current(const QString& column) {
    const Query* query = Form2->ADOQuery1;
    return query->displayText(query->currentRow(), query->fieldByName(column).index);
}

// Opens the find line as a user does and types into the field that took the focus. The text goes
// in after what is already there, so a test that searches twice clears the field in between.
// QCOMPARE returns from this helper alone: a failure marks the test failed, but the caller goes
// on.
void find(const QString& text) {
    Form2->FindCalls->trigger();
    QCOMPARE(QApplication::focusWidget(), Form2->FindText);
    typeText(Form2->FindText, text);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the test named before the suffix. No state is kept in the class:
// what a test needs it builds itself, so the order can be changed.
class FindTest : public QObject {
    Q_OBJECT

private slots:
    void narrowsAsOneTypes_data();
    void narrowsAsOneTypes();
    void aDateThatIsNoDateIsNamedAndLeftOut();
    void currentCallStaysOrTheFirstShownBecomesCurrent();
    void hidingAChangedCallSavesItAsMovingDoes();
    void aNewCallStaysShownAndDeletingMovesToAShownCall();
    void sortsKeepTheNarrowingAndASearchClearsIt();
    void escClosesTheLineAndShowsEveryCall();
    void callsReadInTheBackgroundAreNarrowedAsTheyArrive();
    void theWindowsAnswerWhileManyCallsAreLookedThrough();
    void aSortOfManyNarrowedCallsLooksForThemAgainWhileTheWindowsAnswer();
    void headerClickSortsAscendingWithItsIndicator_data();
    void headerClickSortsAscendingWithItsIndicator();
    void numberColumnsAreAsWideAsTheirWidestNumber_data();
    void numberColumnsAreAsWideAsTheirWidestNumber();
    void everyGridAndBoxHasARussianName();
    void gridRowsReachTheAccessibilityTreeWhileTheyAreRead();
    void editorOffersTheListsNames_data();
    void editorOffersTheListsNames();
    void questionAnsweredByEnter_data();
    void questionAnsweredByEnter();
};

// An empty column leaves the choice of column as it opens, which looks in them all; an empty date
// leaves that end of the period open. The patients are listed in the order of the calls' numbers.
void FindTest::narrowsAsOneTypes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("patients");
    QTest::newRow("capitals and small letters are one") << "САДОВАЯ"
                                                        << ""
                                                        << ""
                                                        << "" << QStringList{"Яковлев Пётр", "Петрова Ольга"};
    // One typed spelling meets both: Пётр matches with its ё taken as е, Петрова as written.
    QTest::newRow("yo is found as ye, and ye as yo") << "петр"
                                                     << ""
                                                     << ""
                                                     << "" << QStringList{"Яковлев Пётр", "Петрова Ольга"};
    QTest::newRow("a capital yo is found by a small ye") << "елкина"
                                                         << ""
                                                         << ""
                                                         << "" << QStringList{"Ёлкина Анна"};
    QTest::newRow("Latin letters fold too") << "smith"
                                            << ""
                                            << ""
                                            << "" << QStringList{"Smith John"};
    // Without the column, 3 would also be found in Яковлев's date, 03.01.2027 23:50; among the
    // brigades 6, 2, 6, 3, 6 it is Smith's alone.
    QTest::newRow("one column: the brigade's number") << "3"
                                                      << "Номер бригады"
                                                      << ""
                                                      << "" << QStringList{"Smith John"};
    // Two addresses hold a 5. Ёлкина's birth in 1950 and Петрова's call on 05.01.2027 hold one
    // too, but in other columns.
    QTest::newRow("one column: the text elsewhere is not looked at")
        << "5"
        << "Адрес"
        << ""
        << "" << QStringList{"Егоров Иван", "Smith John"};
    // The database holds 1950-12-24, so this text is found only if the search goes by the
    // displayed form.
    QTest::newRow("dates are found as the grid shows them") << "24.12.1950"
                                                            << ""
                                                            << ""
                                                            << "" << QStringList{"Ёлкина Анна"};
    // A day without a time starts at its midnight as the lower bound and runs to its end as the
    // upper one: 07:59, 08:00 and 12:30 on the 4th are in, 23:50 on the 3rd and 09:15 on the 5th
    // are out.
    QTest::newRow("a day from and to takes in the whole day")
        << ""
        << ""
        << "04.01.2027"
        << "04.01.2027" << QStringList{"Ёлкина Анна", "Егоров Иван", "Smith John"};
    // Яковлев's brigade matches the text but his call is earlier; Егоров's, at 08:00 to the
    // minute, shows that the lower bound itself is included.
    QTest::newRow("from a time: a shift since 08:00, with the text")
        << "линейная"
        << ""
        << "04.01.2027 08:00"
        << "" << QStringList{"Егоров Иван", "Петрова Ольга"};
    // The call at 23:50 is still within the day, so the upper bound cannot be its midnight.
    QTest::newRow("up to a day only") << ""
                                      << ""
                                      << ""
                                      << "03.01.2027" << QStringList{"Яковлев Пётр"};
    // There is no call 12, though 12 stands in Ёлкина's address and in Smith's time 12:30; an
    // empty list proves the sign turns the text search off.
    QTest::newRow("№ and a number is that call alone") << "№ 12"
                                                       << ""
                                                       << ""
                                                       << "" << QStringList();
    // Here without a space after the sign. A plain 2 would match all five calls, whose dates are
    // in 2027.
    QTest::newRow("№ finds the call, not a number inside others") << "№2"
                                                                  << ""
                                                                  << ""
                                                                  << "" << QStringList{"Ёлкина Анна"};
    QTest::newRow("a text no call holds shows none") << "щщ"
                                                     << ""
                                                     << ""
                                                     << "" << QStringList();
}

// Types one row's values and checks the grid, the query's count, the note and the signal together.
// The text is typed last, so the final narrowing has the column and both dates already in place.
void FindTest::narrowsAsOneTypes() {
    QFETCH(QString, text);
    QFETCH(QString, column);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, patients);
    WindowSet windows(fillCalls);
    // Listens before anything is typed. Typing may report several counts on the way, so only the
    // last is compared below.
    QSignalSpy counts(Form2->DBGrid1, &DataGrid::shownRowsChanged);
    Form2->FindCalls->trigger();
    if (!column.isEmpty())
        Form2->FindColumn->setCurrentText(column);
    typeText(Form2->FindFrom, from);
    typeText(Form2->FindTo, to);
    typeText(Form2->FindText, text);
    QCOMPARE(shown(patient), patients);
    // The query still holds all five calls: the find line hides rows and takes none out of the
    // query.
    QCOMPARE(Form2->ADOQuery1->recordCount(), 5);
    QCOMPARE(Form2->FindNote->text(), QString());
    // Checked first because last() on an empty list is not allowed. The signal carries the shown
    // count and then the total, such as 2 and 5.
    QVERIFY(!counts.isEmpty());
    QCOMPARE(counts.last(), QVariantList({int(patients.size()), 5}));
}

// January has no 32nd day, so the bound is ignored and the note quotes it; the text goes on
// narrowing by itself, leaving all three calls of that brigade. The complaint belongs in the find
// line, so no error box may have been recorded.
void FindTest::aDateThatIsNoDateIsNamedAndLeftOut() {
    WindowSet windows(fillCalls);
    find(QStringLiteral("линейная"));
    typeText(Form2->FindFrom, QStringLiteral("32.01.2027"));
    QCOMPARE(Form2->FindNote->text(),
             QStringLiteral("Дата «32.01.2027» не понята: нужна дата ДД.ММ.ГГГГ или ДД.ММ.ГГГГ ЧЧ:ММ"));
    QCOMPARE(shown(patient), QStringList({"Яковлев Пётр", "Егоров Иван", "Петрова Ольга"}));
    QVERIFY(windows.errors.texts().isEmpty());
}

// Narrowing keeps the current call if it is still shown; otherwise the first shown call takes its
// place, and the fields bound to the query follow it.
void FindTest::currentCallStaysOrTheFirstShownBecomesCurrent() {
    WindowSet windows(fillCalls);
    // Rows count from 0, so this is Егоров. Of the three calls left by the search he is the
    // second, hence grid row 1 below while the query stays on the same call.
    clickRegisterRow(2);
    find(QStringLiteral("линейная"));
    QCOMPARE(current(patient), QStringLiteral("Егоров Иван"));
    QCOMPARE(Form2->DBGrid1->currentIndex().row(), 1);
    // The arrow in the row header must move with the call to its new row, not stay at row 2.
    QCOMPARE(Form2->DBGrid1->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("▶"));
    Form2->FindText->clear();
    typeText(Form2->FindText, QStringLiteral("мира"));
    QCOMPARE(current(patient), QStringLiteral("Ёлкина Анна"));
    // The edit field now shows Ёлкина's specialization, so the query itself moved and not just the
    // grid's selection.
    QCOMPARE(Form2->DBEdit1->text(), QStringLiteral("Кардиологическая"));
    QCOMPARE(Form2->DBGrid1->currentIndex().row(), 0);
}

// Changes the first call, which is current when the windows open, then hides it by a search. Its
// address ends in д. 1, so it fits the typed text up to the last character; the 7 leaves Петрова's
// call alone.
void FindTest::hidingAChangedCallSavesItAsMovingDoes() {
    WindowSet windows(fillCalls);
    Form2->DBEdit1->setFocus();
    Form2->DBEdit1->selectAll();
    typeText(Form2->DBEdit1, QStringLiteral("Неврологическая"));
    find(QStringLiteral("садовая, д. 7"));
    QCOMPARE(current(patient), QStringLiteral("Петрова Ольга"));
    // Browse means the edit was finished; the value is then read from the database itself, since
    // the query could show a text that was not yet saved.
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1")),
        QStringLiteral("Неврологическая"));
}

// Two cases where the set of shown calls changes under a search: a deleted call hands over to a
// shown neighbour, and a new one, which matches nothing yet, is shown regardless.
void FindTest::aNewCallStaysShownAndDeletingMovesToAShownCall() {
    WindowSet windows(fillCalls);
    find(QStringLiteral("садовая"));
    // Two calls match, and the first of them is current and goes. Calls 2 to 4 come next in the
    // query but are hidden, so the current call must pass over them to Петрова.
    choose(Form2, "Ydal");
    QCOMPARE(shown(patient), QStringList{"Петрова Ольга"});
    // Waited for with QTRY_COMPARE, which lets events run between tries, whereas the shown rows
    // are compared at once.
    QTRY_COMPARE(current(patient), QStringLiteral("Петрова Ольга"));
    QCOMPARE(Form2->DBGrid1->currentIndex().row(), 0);
    QCOMPARE(windows.database.callCount(), 4);

    choose(Form2, "Dabav");
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
    // Петрова and the new call, whose address is still empty and so cannot hold the searched text.
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 2);
    QCOMPARE(Form2->DBGrid1->shownCurrentRow(), Form2->DBGrid1->currentIndex().row());
    QCOMPARE(Form2->DBGrid1->model()->headerData(Form2->DBGrid1->shownCurrentRow(), Qt::Vertical).toString(),
             QStringLiteral("*"));
    // Makes the text "садовая, д", which Петрова's address still holds. Narrowing again must
    // neither hide the unfinished call nor post it: the state stays Insert.
    typeText(Form2->FindText, QStringLiteral(", д"));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 2);
    Form4->Close();
}

// Contrasts a sort, which keeps the find line's narrowing, with a search, which replaces it.
void FindTest::sortsKeepTheNarrowingAndASearchClearsIt() {
    WindowSet windows(fillCalls);
    find(QStringLiteral("линейная"));
    clickRegisterRow(1);
    // N9 sorts by patient, so the three shown calls change their order while the text and its
    // description stay.
    choose(Form2, "N9");
    QCOMPARE(shown(patient), QStringList({"Егоров Иван", "Петрова Ольга", "Яковлев Пётр"}));
    QCOMPARE(current(patient), QStringLiteral("Егоров Иван"));
    QCOMPARE(Form2->narrowedBy(), QStringLiteral("найдены «линейная» в любом столбце"));

    Form2->DBEdit1->setFocus();
    click(Form2, "Button1");
    QCOMPARE(Form2->FindText->text(), QString());
    QVERIFY(Form2->FindBar->isHidden());
    // Three rows in both: the search put three calls into the query itself, where the find line
    // would have left five and shown three of them.
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 3);
    QCOMPARE(Form2->ADOQuery1->recordCount(), 3);
    QCOMPARE(Form2->narrowedBy(), QString());
}

// Closing the find line brings back the hidden calls without moving from the current one: Smith,
// the one row shown, is again at grid row 3 of five.
void FindTest::escClosesTheLineAndShowsEveryCall() {
    WindowSet windows(fillCalls);
    find(QStringLiteral("педиатр"));
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 1);
    Form2->CloseFind->trigger();
    QVERIFY(Form2->FindBar->isHidden());
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 5);
    QCOMPARE(current(patient), QStringLiteral("Smith John"));
    QCOMPARE(Form2->DBGrid1->currentIndex().row(), 3);
    Form2->GoToCall->trigger();
    // Going to a call by number opens the same find line with the sign already typed, so adding 5
    // searches for call 5.
    QCOMPARE(Form2->FindText->text(), QStringLiteral("№ "));
    typeText(Form2->FindText, QStringLiteral("5"));
    QCOMPARE(current(patient), QStringLiteral("Петрова Ольга"));
    Form2->CloseFind->trigger();
    QCOMPARE(current(patient), QStringLiteral("Петрова Ольга"));
    QCOMPARE(Form2->DBGrid1->currentIndex().row(), 4);
}

// Enough calls that the first slice leaves most to read, and that the rows
// are looked at on several threads.
void FindTest::callsReadInTheBackgroundAreNarrowedAsTheyArrive() {
    WindowSet windows([](TestDatabase& db) {
        db.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO Vse (\"Специализация бригады\", \"Адрес\") "
            "SELECT CASE WHEN i % 1000 = 0 THEN 'Реанимационная' ELSE 'Линейная' END, 'дом ' || i FROM n"));
    });
    // Without this the test could pass on rows that had all been read before the search, and show
    // nothing about rows that arrive later.
    QVERIFY(Form2->ADOQuery1->readingRows());
    find(QStringLiteral("РЕАНИМ"));
    QTRY_VERIFY_WITH_TIMEOUT(!Form2->ADOQuery1->readingRows(), 30000);
    QCOMPARE(Form2->ADOQuery1->recordCount(), 100000);
    const QStringList addresses = shown(QStringLiteral("Адрес"));
    // Every thousandth of 100000 calls has the searched specialization, which makes 100, from the
    // 1000th to the 100000th.
    QCOMPARE(addresses.size(), 100);
    QCOMPARE(addresses.first(), QStringLiteral("дом 1000"));
    QCOMPARE(addresses.last(), QStringLiteral("дом 100000"));
    Form2->FindText->clear();
    typeText(Form2->FindText, QStringLiteral("дом 9999"));
    // The text matches from the word on: 9999 itself and the ten numbers 99990 to 99999, eleven in
    // all, but not 19999.
    QCOMPARE(shown(QStringLiteral("Адрес")),
             QStringList({"дом 9999", "дом 99990", "дом 99991", "дом 99992", "дом 99993", "дом 99994",
                          "дом 99995", "дом 99996", "дом 99997", "дом 99998", "дом 99999"}));
}

// Looking through many calls for a keystroke, the windows are given their
// turn as during a statement's wait.
void FindTest::theWindowsAnswerWhileManyCallsAreLookedThrough() {
    WindowSet windows([](TestDatabase& db) {
        db.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                           "INSERT INTO Vse (\"Специализация бригады\", \"Адрес\") "
                           "SELECT 'Линейная', 'дом ' || i FROM n"));
    });
    // Reads the rest of the calls first, so that the turns counted below come from looking through
    // them and not from reading them.
    Form2->ADOQuery1->finishReading();
    // The hook is a lambda without captures, so its counter has to be static; it is set to zero
    // separately because a static keeps its value from one run of the function to the next.
    static int turns;
    turns = 0;
    Connection::setWaitingHook([] { ++turns; });
    // A failed check returns from the test at once; the guard still removes the hook, which would
    // otherwise stay set for the tests that follow.
    const auto unhook = qScopeGuard([] { Connection::setWaitingHook(nullptr); });
    find(QStringLiteral("дом 4242"));
    QCOMPARE(shown(QStringLiteral("Адрес")),
             QStringList({"дом 4242", "дом 42420", "дом 42421", "дом 42422", "дом 42423", "дом 42424",
                          "дом 42425", "дом 42426", "дом 42427", "дом 42428", "дом 42429"}));
    QVERIFY(turns > 0);
}

// A sort while the find line narrows many calls looks for them again in the
// new order, the windows answering meanwhile; the grid then shows none of
// them rather than other calls in their places.
void FindTest::aSortOfManyNarrowedCallsLooksForThemAgainWhileTheWindowsAnswer() {
    // The patient's name is 100000 - i padded to six digits, so sorting by it as text reverses the
    // calls: number 4242 gets 095758 and 42429 gets 057571, which comes first.
    WindowSet windows([](TestDatabase& db) {
        db.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                           "INSERT INTO Vse (\"Специализация бригады\", \"Адрес\", \"ФИО пациента\") "
                           "SELECT 'Линейная', 'дом ' || i, printf('%06d', 100000 - i) FROM n"));
    });
    Form2->ADOQuery1->finishReading();
    find(QStringLiteral("дом 4242"));
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 11);
    int turnsShowingNone = 0;
    bool othersShown = false;
    // Set after the search, so it watches the sort alone. It only notes what the grid shows at
    // each turn, because a check that failed inside the lambda would return from the lambda and
    // not from the test.
    TurnWatch turns([&] {
        const QStringList addresses = shown(QStringLiteral("Адрес"));
        if (addresses.isEmpty())
            ++turnsShowingNone;
        for (const QString& address : addresses)
            othersShown = othersShown || !address.startsWith(QStringLiteral("дом 4242"));
    });
    choose(Form2, "N9");
    // At least one turn must have seen the empty grid; otherwise the next check could pass without
    // the sort ever having let the windows answer.
    QVERIFY(turnsShowingNone > 0);
    QVERIFY(!othersShown);
    QCOMPARE(shown(QStringLiteral("Адрес")),
             QStringList({"дом 42429", "дом 42428", "дом 42427", "дом 42426", "дом 42425", "дом 42424",
                          "дом 42423", "дом 42422", "дом 42421", "дом 42420", "дом 4242"}));
}

// The calls were added in the order of their dates, so the number and the date give the same list.
void FindTest::headerClickSortsAscendingWithItsIndicator_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("patients");
    QTest::newRow("the call's number, as a number")
        << "Код" << QStringList{"Яковлев Пётр", "Ёлкина Анна", "Егоров Иван", "Smith John", "Петрова Ольга"};
    QTest::newRow("the call's date") << "Дата вызова"
                                     << QStringList{"Яковлев Пётр", "Ёлкина Анна", "Егоров Иван",
                                                    "Smith John", "Петрова Ольга"};
    // The brigades are 6, 2, 6, 3, 6: first 2, then 3, and the three calls of brigade 6 keep the
    // order of their numbers.
    QTest::newRow("the brigade's number")
        << "Номер бригады"
        << QStringList{"Ёлкина Анна", "Smith John", "Яковлев Пётр", "Егоров Иван", "Петрова Ольга"};
    // Latin letters come before Cyrillic ones. Ёлкина stands after Егоров because ё counts as е
    // and г precedes л; by bare character codes Ё would come before all the other Russian names.
    QTest::newRow("the patient, yo as ye")
        << "ФИО пациента"
        << QStringList{"Smith John", "Егоров Иван", "Ёлкина Анна", "Петрова Ольга", "Яковлев Пётр"};
}

void FindTest::headerClickSortsAscendingWithItsIndicator() {
    QFETCH(QString, column);
    QFETCH(QStringList, patients);
    WindowSet windows(fillCalls);
    // The clicks go to places computed from the header's geometry, so the window has to be on the
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QHeaderView* header = Form2->DBGrid1->horizontalHeader();
    const int index = Form2->ADOQuery1->fieldByName(column).index;
    // The second click on the same header must leave the order ascending; Qt's own headers would
    // turn it round.
    for (int time = 0; time < 2; ++time) {
        // The middle of the section in the viewport's coordinates, which allow for a grid scrolled
        // sideways.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(index) + header->sectionSize(index) / 2,
                                 header->height() / 2));
        QCOMPARE(shown(patient), patients);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), index);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }
    // A sort chosen from the menu moves the indicator to its column; a search then takes the
    // indicator away.
    choose(Form2, "N8");
    QCOMPARE(header->sortIndicatorSection(), Form2->ADOQuery1->fieldByName(QStringLiteral("Адрес")).index);
    click(Form2, "Button1");
    QVERIFY(!header->isSortIndicatorShown());
}

// Each row: how many calls come before the one with the longest numbers; with
// many, it is among the last rows read in the background.
void FindTest::numberColumnsAreAsWideAsTheirWidestNumber_data() {
    QTest::addColumn<int>("before");
    QTest::newRow("the only call") << 0;
    QTest::newRow("the last of many read in the background") << 100000;
}

void FindTest::numberColumnsAreAsWideAsTheirWidestNumber() {
    QFETCH(int, before);
    WindowSet windows([before](TestDatabase& db) {
        // The recursive part yields 1 even when the limit is 0, so the outer WHERE is what keeps
        // the first row of the data from adding a call too many.
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO Vse (\"Номер бригады\") SELECT 1 FROM n WHERE i <= ?"),
                {before, before});
        db.addCall({{QStringLiteral("Код"), 123456789}, {QStringLiteral("Номер бригады"), 987654321}});
    });
    // One call is read at once; with 100001 the reading must still be going on, so that the wide
    // numbers arrive after the grid is already shown.
    QCOMPARE(Form2->ADOQuery1->readingRows(), before > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!Form2->ADOQuery1->readingRows(), 30000);
    for (const char* field : {"Код", "Номер бригады"}) {
        const int column = Form2->ADOQuery1->fieldByName(QString::fromUtf8(field)).index;
        // Both long numbers have nine digits. The column must be strictly wider than such a text,
        // as a cell also needs its margins.
        QVERIFY2(Form2->DBGrid1->columnWidth(column) >
                     Form2->DBGrid1->fontMetrics().horizontalAdvance(QStringLiteral("123456789")),
                 field);
    }
}

// What a screen reader reads for each grid, list and box a user can reach,
// in every window: the parts of a combined box (a date box's line) excepted.
void FindTest::everyGridAndBoxHasARussianName() {
    WindowSet windows(fillCalls);
    ReportWindow report(*Form2->ADOQuery1, QString());
    // Ё and ё are listed apart because they lie outside the ranges А-Я and а-я.
    static const QRegularExpression russian(QStringLiteral("[А-Яа-яЁё]"));
    for (QWidget* window : std::initializer_list<QWidget*>{Form2, Form4, Form5, Form6, &report}) {
        const auto widgets = window->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            const bool box = qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
            // A widget that takes no focus is passed over, and so is the line inside a combo box
            // or a date box, which is read out as part of the box around it.
            if (!box || widget->focusPolicy() == Qt::NoFocus || qobject_cast<QComboBox*>(widget->parent()) ||
                qobject_cast<QAbstractSpinBox*>(widget->parent()))
                continue;
            // The interface stays in Qt's own cache and is not deleted here.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            QVERIFY2(name.contains(russian), qPrintable(window->objectName() + u'.' + widget->objectName() +
                                                        QStringLiteral(": ") + name));
        }
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(Form2->DBGrid1)->text(QAccessible::Name),
             QStringLiteral("Вызовы"));
    QCOMPARE(QAccessible::queryAccessibleInterface(Form2->FindText)->text(QAccessible::Name),
             QStringLiteral("Найти"));
}

// The rows already read are in the grid's accessibility table at once, and a
// narrowed grid gives its shown rows only.
void FindTest::gridRowsReachTheAccessibilityTreeWhileTheyAreRead() {
    WindowSet windows([](TestDatabase& db) {
        db.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                           "INSERT INTO Vse (\"Адрес\") SELECT 'дом ' || i FROM n"));
    });
    // The table has to be checked while rows are still coming, or the comparison of counts would
    // say nothing about a grid that is growing.
    QVERIFY(Form2->ADOQuery1->readingRows());
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(Form2->DBGrid1);
    QAccessibleTableInterface* table = grid->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), Form2->DBGrid1->model()->rowCount());
    QVERIFY(table->rowCount() > 0);
    const int address = Form2->ADOQuery1->fieldByName(QStringLiteral("Адрес")).index;
    QCOMPARE(table->cellAt(0, address)->text(QAccessible::Name), QStringLiteral("дом 1"));
    find(QStringLiteral("дом 5999"));
    // Call 5999 may not have been read yet when the text is typed, so the first match is waited
    // for.
    QTRY_VERIFY(Form2->DBGrid1->model()->rowCount() > 0);
    QCOMPARE(table->rowCount(), Form2->DBGrid1->model()->rowCount());
    const int number = Form2->ADOQuery1->fieldByName(QStringLiteral("Код")).index;
    // The calls were added to an empty table in order, so number and address agree. The first
    // shown row is call 5999, where the grid without the search had call 1.
    QCOMPARE(table->cellAt(0, number)->text(QAccessible::Name), QStringLiteral("5999"));
}

// With choose set, the offered name is picked and its own spelling is stored; without it, the
// typed text is stored as it stands.
void FindTest::editorOffersTheListsNames_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("stored");
    QTest::newRow("a part of a specialization, in any case, offers it")
        << "DBEdit2"
        << "КАРДИО" << true << "Кардиологическая";
    QTest::newRow("an action is offered from its own list") << "DBEdit9"
                                                            << "госп" << true << "Госпитализирован";
    QTest::newRow("typing stays free: a name no list holds is kept")
        << "DBEdit2"
        << "кардиология" << false << "кардиология";
}

void FindTest::editorOffersTheListsNames() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    // Hides the helper of the same name, which is why the menu is called as ::choose below.
    QFETCH(bool, choose);
    QFETCH(QString, stored);
    // The lists are filled before the windows exist, so the editor finds the names when it opens.
    WindowSet windows([](TestDatabase& db) {
        db.exec(QStringLiteral("INSERT INTO Specializaciy (\"Специализация\") VALUES ('Линейная'), "
                               "('Кардиологическая')"));
        db.exec(QStringLiteral("INSERT INTO Deistviy (\"Действие\") VALUES ('Госпитализирован'), "
                               "('Помощь оказана на месте')"));
    });
    ::choose(Form2, "Dabav");
    auto* box = Form4->findChild<QLineEdit*>(edit);
    QVERIFY(box && box->completer());
    // A field gets the focus only in the active window, and the completer answers only to the
    // field that has it.
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    typeText(box, typed);
    if (choose) {
        QTRY_VERIFY(box->completer()->popup()->isVisible());
        // Each list holds two names, so exactly one offer shows that the typed part filtered them.
        QCOMPARE(box->completer()->completionCount(), 1);
        QAbstractItemView* names = box->completer()->popup();
        // The name is made current first: Return in the popup takes the current entry.
        names->setCurrentIndex(names->model()->index(0, 0));
        QTest::keyClick(names, Qt::Key_Return);
    }
    QCOMPARE(box->text(), stored);
    click(Form4, "Button1");
    QCOMPARE(windows.errors.texts(), QStringList());
    const QString column =
        edit == u"DBEdit2" ? QStringLiteral("Специализация бригады") : QStringLiteral("Действие");
    // No WHERE is needed, as the call just saved is the only one in the table.
    QCOMPARE(windows.database.value(QStringLiteral("SELECT \"%1\" FROM Vse").arg(column)), stored);
}

void FindTest::questionAnsweredByEnter_data() {
    QTest::addColumn<bool>("yesByDefault");
    QTest::newRow("a question asked yes by default goes on") << true;
    QTest::newRow("any other question is refused") << false;
}

// The real box, once: Enter gives the answer by default.
void FindTest::questionAnsweredByEnter() {
    QFETCH(bool, yesByDefault);
    // An empty recorder lets the box itself appear instead of being recorded.
    ErrorBox::setRecorderForTests({});
    // ask() does not return until the box is closed, so the key press is queued beforehand and
    // runs in the box's own event loop, when the box is the active modal widget.
    QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(ErrorBox::ask(QStringLiteral("Восстановить?"), yesByDefault), yesByDefault);
}

// Supplies main() with the application object. The moc output is included because the class with
// Q_OBJECT is defined in this .cpp.
QTEST_MAIN(FindTest)
#include "tst_find.moc"
