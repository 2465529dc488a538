#include "PrivateMounts.h"
#include "Typing.h"
#include "WindowSet.h"

#include "calls/JournalSchema.h"
#include "db/Engine.h"
#include "db/Query.h"
#include "references/Unit3.h"
#include "register/Unit2.h"
#include "register/Unit4.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <utility>

namespace {

const QString specialization = QStringLiteral("Специализация бригады");

QStringList shown(const QString& column) {
    QStringList values;
    Query* query = Form2->ADOQuery1;
    for (int row = 0; row < query->recordCount(); ++row)
        values << query->displayText(row, query->fieldByName(column).index);
    return values;
}

// Replaces the box's text by typing, as the user does.
void typeIntoBox(const QString& text) {
    Form2->DBEdit1->setFocus();
    Form2->DBEdit1->selectAll();
    if (text.isEmpty())
        QTest::keyClick(Form2->DBEdit1, Qt::Key_Delete);
    else
        typeText(Form2->DBEdit1, text);
}

void fillCalls(TestDatabase& db) {
    db.addCall({{specialization, QStringLiteral("Линейная")},
                {QStringLiteral("Адрес"), QStringLiteral("ул. Садовая")},
                {QStringLiteral("ФИО пациента"), QStringLiteral("Яковлев Пётр")},
                {QStringLiteral("Пол"), QStringLiteral("М")},
                {QStringLiteral("Дата рождения"), QStringLiteral("1980-03-01")}});
    db.addCall({{specialization, QStringLiteral("Кардиологическая")},
                {QStringLiteral("Адрес"), QStringLiteral("пр. Мира")},
                {QStringLiteral("ФИО пациента"), QStringLiteral("Ёлкина Анна")},
                {QStringLiteral("Пол"), QStringLiteral("Ж")},
                {QStringLiteral("Дата рождения"), QStringLiteral("1950-12-24")}});
    db.addCall({{specialization, QStringLiteral("кардиохирургическая")},
                {QStringLiteral("Адрес"), QStringLiteral("ул. Ленина")},
                {QStringLiteral("ФИО пациента"), QStringLiteral("Егоров Иван")},
                {QStringLiteral("Пол"), QStringLiteral("М")}});
    db.addCall({{specialization, QStringLiteral("О'Брайен 100%")},
                {QStringLiteral("Адрес"), QStringLiteral("Бульвар")},
                {QStringLiteral("ФИО пациента"), QStringLiteral("абрамова Ольга")},
                {QStringLiteral("Пол"), QStringLiteral("Ж")},
                {QStringLiteral("Дата рождения"), QStringLiteral("2001-07-15")}});
    db.addCall({{QStringLiteral("Адрес"), QStringLiteral("без специализации")}});
}

// Another program's connection that holds the first call locked until it
// lets go: on a file the whole file, against every reader, as SQLite locks;
// on a server the call's row, as another login saving the call holds it.
class LockHolder {
public:
    explicit LockHolder(const TestDatabase& database) {
        if (!database.onServer()) {
            file_ = openOtherConnection(database.path());
            QCOMPARE(sqlite3_exec(file_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            return;
        }
        server_ = PQconnectdb(database.path().toUtf8().constData());
        QVERIFY2(PQstatus(server_) == CONNECTION_OK, PQerrorMessage(server_));
        run("BEGIN");
        run("SELECT 1 FROM Vse WHERE \"Код\" = 1 FOR UPDATE");
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return file_ || server_; }
    // Whether a statement waits for the lock now. On a file the busy cursor
    // says so, as SQLite asks for it only while a statement waits for a lock;
    // the server lists the waiting requests, afresh each time, even inside
    // the transaction that holds the lock.
    bool awaited() const { return file_ || run("SELECT count(*) FROM pg_locks WHERE NOT granted") != "0"; }
    void release() {
        if (file_) {
            sqlite3_exec(file_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(file_);
            file_ = nullptr;
        }
        if (server_) {
            run("ROLLBACK");
            PQfinish(server_);
            server_ = nullptr;
        }
    }

private:
    // The first cell of the statement's result; a statement the server
    // refuses ends the run with the server's message.
    QByteArray run(const char* sql) const {
        PGresult* result = PQexec(server_, sql);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            qFatal("%s: %s", sql, PQerrorMessage(server_));
        const QByteArray cell = PQntuples(result) ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return cell;
    }

    sqlite3* file_ = nullptr;
    pg_conn* server_ = nullptr;
};

// Watches a widget's paint events while another program holds the lock: one
// under the busy cursor while a statement waits for the lock lets it go, so
// that the waiting statement goes on.
class PaintWhileLocked : public QObject {
public:
    PaintWhileLocked(QWidget* widget, LockHolder& lock)
        : lock_(lock) {
        widget->installEventFilter(this);
    }
    bool paintedBusy = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QCursor* cursor = QApplication::overrideCursor();
        if (event->type() == QEvent::Paint && lock_.holding() && cursor &&
            cursor->shape() == Qt::BusyCursor && lock_.awaited()) {
            paintedBusy = true;
            lock_.release();
        }
        return false;
    }

private:
    LockHolder& lock_;
};

// The flags a remount of the bind mount must keep: the kernel refuses to
// drop nosuid, nodev or noexec there (a /tmp mounted so, as in a container or
// on many desktops).
unsigned long keptMountFlags(const QByteArray& path) {
    struct statvfs disk {};
    if (statvfs(path.constData(), &disk) != 0)
        return 0;
    unsigned long flags = 0;
    for (const auto& [kept, mountFlag] :
         {std::pair{ST_NOSUID, MS_NOSUID}, std::pair{ST_NODEV, MS_NODEV}, std::pair{ST_NOEXEC, MS_NOEXEC},
          std::pair{ST_NOATIME, MS_NOATIME}, std::pair{ST_NODIRATIME, MS_NODIRATIME},
          std::pair{ST_RELATIME, MS_RELATIME}})
        if (disk.f_flag & kept)
            flags |= mountFlag;
    return flags;
}

// The database file as a read-only disk shows it to the program: a read-only
// bind mount of the file onto itself, which can be made writable again while
// the program runs, as an administrator remounting the disk does.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path)
        : path_(QFile::encodeName(path))
        , kept_(keptMountFlags(path_)) {
        QVERIFY2(mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) == 0,
                 strerror(errno));
        QVERIFY2(mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept_,
                       nullptr) == 0,
                 strerror(errno));
    }
    ~ReadOnlyFile() { umount2(path_.constData(), MNT_DETACH); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    void makeWritable() const {
        QVERIFY2(mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | kept_, nullptr) == 0,
                 strerror(errno));
    }

private:
    QByteArray path_;
    unsigned long kept_;
};

} // namespace

class RegisterTest : public QObject {
    Q_OBJECT

private slots:
    void definition_data();
    void definition();
    void tabOrderAndMenu();
    void startsWithEveryCall();
    void manyCallsArriveBetweenEvents();
    void search_data();
    void search();
    void sort_data();
    void sort();
    void sortKeepsTheCurrentCallInView();
    void sortDropsATypedChange();
    void deleteCases();
    void failedSearchLeavesTheRegisterClosed();
    void searchOnALockedFileKeepsTheRows();
    void waitForALockRepaintsUnderTheBusyCursor();
    void aSaveWaitingForALockRepaintsUnderTheBusyCursor_data();
    void aSaveWaitingForALockRepaintsUnderTheBusyCursor();
    void aFileReadOnlyAtStartIsNamedOnceAndTakesTheSaveOnceWritable();
    void typedTextIsStoredByMovingNotBySearching();
    void noMatchThenTypingStartsANewCall();
    void exitEndsTheProgramAndDropsTheEdit();
    void plainEditsChangeNothing();
};

void RegisterTest::definition_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("buddy");
#define ROW(name, x, y, w, h, text, buddy)                                                                   \
    QTest::newRow(name) << QStringLiteral(name) << QRect(x, y, w, h) << QStringLiteral(text)                 \
                        << QStringLiteral(buddy)
    ROW("Label4", 8, 19, 125, 13, "Специализация бригады", "DBEdit1");
    ROW("Label5", 328, 19, 78, 13, "Номер бригады", "Edit4");
    ROW("Label6", 8, 61, 81, 13, "Дата и Время  С", "Edit5");
    ROW("Label7", 344, 61, 12, 13, "по", "Edit6");
    ROW("DBGrid1", -8, 96, 959, 438, "", "");
    ROW("Edit4", 432, 16, 121, 21, "Edit4", "");
    ROW("Edit5", 139, 58, 121, 21, "Edit5", "");
    ROW("Edit6", 432, 58, 121, 21, "Edit6", "");
    ROW("Button1", 648, 32, 75, 25, "Поиск", "");
    ROW("DBEdit1", 139, 16, 121, 21, "", "");
#undef ROW
}

void RegisterTest::definition() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(QString, buddy);
    WindowSet windows;
    auto* control = Form2->centralWidget()->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->buddy()->objectName(), buddy);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control); edit && name.startsWith(u"Edit")) {
        QCOMPARE(edit->text(), text);
    }
}

void RegisterTest::tabOrderAndMenu() {
    WindowSet windows;
    QCOMPARE(Form2->windowTitle(), QStringLiteral("Главная форма"));
    QCOMPARE(Form2->DBEdit1->dataField(), specialization);
    QVERIFY(Form2->DBGrid1->readOnly());
    QStringList chain;
    QWidget* widget = Form2->DBGrid1;
    for (int i = 0; i < 6; ++i) {
        chain << widget->objectName();
        do
            widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus ||
               !widget->objectName().contains(QRegularExpression("^(DB|Edit|Button)")));
    }
    QCOMPARE(chain, QStringList({"DBGrid1", "Edit4", "Edit5", "Edit6", "Button1", "DBEdit1"}));

    QStringList bar;
    for (QAction* action : Form2->MainMenu1->actions()) {
        bar << action->text();
        QVERIFY(action->shortcut().isEmpty());
        if (QMenu* menu = action->menu())
            for (QAction* item : menu->actions()) {
                bar << QStringLiteral("  ") + item->text();
                QVERIFY(item->shortcut().isEmpty());
            }
    }
    QCOMPARE(bar,
             QStringList({"Сортировать", "  По специализации бригады", "  По адресу", "  По ФИО пациента",
                          "  По полу", "  По возрасту", "Редактировать", "  Добавить вызов",
                          "  Изменить вызов", "  Удалить вызов", "Справочники", "Отчеты", "Выход"}));
}

void RegisterTest::startsWithEveryCall() {
    WindowSet windows(fillCalls);
    QCOMPARE(Form2->ADOQuery1->sql(), QStringLiteral("SELECT * FROM Vse"));
    QCOMPARE(Form2->ADOQuery1->recordCount(), 5);
    QCOMPARE(Form2->ADOQuery1->currentRow(), 0);
    QCOMPARE(Form2->DBEdit1->text(), QStringLiteral("Линейная"));
    QCOMPARE(Form2->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("Номер бригады"));
    QVERIFY(windows.errors.texts().isEmpty());
}

// A large register shows its first calls at once and reads the rest between
// the window's events, under the busy cursor; a search reads its calls the
// same way, and a sort chosen meanwhile sorts every one of them.
void RegisterTest::manyCallsArriveBetweenEvents() {
    const int calls = 30000;
    WindowSet windows([](TestDatabase& db) {
        db.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                           "INSERT INTO Vse (\"Специализация бригады\", \"Адрес\") "
                           "SELECT CASE i % 2 WHEN 0 THEN 'Линейная' ELSE 'Кардиологическая' END, "
                           "'addr' || i FROM n"));
    });
    const QAbstractItemModel* grid = Form2->DBGrid1->model();
    QVERIFY(grid->rowCount() >= Query::firstSliceRows);
    QVERIFY(grid->rowCount() < calls);
    QCOMPARE(Form2->ADOQuery1->currentRow(), 0);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QTRY_COMPARE(grid->rowCount(), calls);
    QVERIFY(!QGuiApplication::overrideCursor());

    // Ctrl+End while rows arrive goes to the last call of all.
    typeIntoBox(QString());
    click(Form2, "Button1");
    QVERIFY(Form2->ADOQuery1->readingRows());
    QTest::keyClick(Form2->DBGrid1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(Form2->ADOQuery1->recordCount(), calls);
    QCOMPARE(Form2->ADOQuery1->currentRow(), calls - 1);

    typeIntoBox(QStringLiteral("Лин"));
    click(Form2, "Button1");
    QVERIFY(Form2->ADOQuery1->readingRows());
    choose(Form2, "N8");
    QVERIFY(!Form2->ADOQuery1->readingRows());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(grid->rowCount(), calls / 2);
    const QStringList addresses = shown(QStringLiteral("Адрес"));
    QVERIFY(std::is_sorted(addresses.begin(), addresses.end()));
    QCOMPARE(addresses.first(), QStringLiteral("addr10"));
    QVERIFY(windows.errors.texts().isEmpty());
}

void RegisterTest::search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("a prefix in another case finds both cardiac brigades")
        << QStringLiteral("КАРД") << QStringList{"Кардиологическая", "кардиохирургическая"};
    QTest::newRow("an empty box finds every call with a specialization")
        << QString() << QStringList{"Линейная", "Кардиологическая", "кардиохирургическая", "О'Брайен 100%"};
    QTest::newRow("an apostrophe stays inside the pattern")
        << QStringLiteral("о'б") << QStringList{"О'Брайен 100%"};
    QTest::newRow("a percent sign is a wildcard")
        << QStringLiteral("%хир") << QStringList{"кардиохирургическая"};
    QTest::newRow("no match leaves the grid and the box empty") << QStringLiteral("Хирург") << QStringList{};
}

void RegisterTest::search() {
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    WindowSet windows(fillCalls);
    const QStringList before = windows.database.rows(QStringLiteral("SELECT * FROM Vse"));
    typeIntoBox(text);
    click(Form2, "Button1");
    QCOMPARE(windows.errors.texts(), QStringList());
    QCOMPARE(shown(specialization), found);
    QCOMPARE(Form2->DBEdit1->text(), found.value(0));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QCOMPARE(windows.database.rows(QStringLiteral("SELECT * FROM Vse")), before);
}

void RegisterTest::sort_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("by specialization")
        << "N7" << specialization
        << QStringList{"", "Кардиологическая", "кардиохирургическая", "Линейная", "О'Брайен 100%"};
    QTest::newRow("by address") << "N8"
                                << "Адрес"
                                << QStringList{"без специализации", "Бульвар", "пр. Мира", "ул. Ленина",
                                               "ул. Садовая"};
    QTest::newRow("by patient's name, ё with е")
        << "N9"
        << "ФИО пациента" << QStringList{"", "абрамова Ольга", "Егоров Иван", "Ёлкина Анна", "Яковлев Пётр"};
    QTest::newRow("by sex") << "N10"
                            << "Пол" << QStringList{"", "Ж", "Ж", "М", "М"};
    QTest::newRow("by age: birth date ascending")
        << "N11"
        << "Дата рождения" << QStringList{"", "", "24.12.1950", "01.03.1980", "15.07.2001"};
}

void RegisterTest::sort() {
    QFETCH(QString, item);
    QFETCH(QString, column);
    QFETCH(QStringList, order);
    WindowSet windows(fillCalls);
    choose(Form2, qPrintable(item));
    QCOMPARE(shown(column), order);
    choose(Form2, qPrintable(item));
    QCOMPARE(shown(column), order);
    typeIntoBox(QString());
    click(Form2, "Button1");
    QCOMPARE(shown(specialization),
             QStringList({"Линейная", "Кардиологическая", "кардиохирургическая", "О'Брайен 100%"}));
}

void RegisterTest::sortKeepsTheCurrentCallInView() {
    WindowSet windows([](TestDatabase& db) {
        QStringList many;
        for (int i = 0; i < 200; ++i)
            many << QStringLiteral("Линейная");
        db.addCalls(many);
        db.exec(QStringLiteral("UPDATE Vse SET \"ФИО пациента\" = 'Яковлев' WHERE \"Код\" = 1"));
    });
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    choose(Form2, "N9");
    QCOMPARE(Form2->ADOQuery1->currentRow(), 199);
    QTableView* grid = Form2->DBGrid1;
    QTRY_VERIFY(grid->viewport()->rect().intersects(grid->visualRect(grid->model()->index(199, 0))));
}

void RegisterTest::sortDropsATypedChange() {
    WindowSet windows(fillCalls);
    typeIntoBox(QStringLiteral("Педиатрическая"));
    choose(Form2, "N8");
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QVERIFY(Form2->DBEdit1->text() != QStringLiteral("Педиатрическая"));
    QCOMPARE(windows.database.value(QStringLiteral(
                 "SELECT count(*) FROM Vse WHERE \"Специализация бригады\" = 'Педиатрическая'")),
             QStringLiteral("0"));
}

void RegisterTest::deleteCases() {
    WindowSet windows([](TestDatabase& db) { db.addCalls({"Линейная", "Кардиологическая"}); });
    clickRegisterRow(1);
    choose(Form2, "Ydal");
    QCOMPARE(windows.database.rows(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse")),
             QStringList{"Линейная"});
    choose(Form2, "Ydal");
    QCOMPARE(windows.database.callCount(), 0);
    QCOMPARE(Form2->ADOQuery1->recordCount(), 0);
    QVERIFY(Form2->DBEdit1->text().isEmpty());
    choose(Form2, "Ydal");
    QCOMPARE(windows.errors.take(),
             QStringList{QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset.")});
    Form2->ADOQuery1->close();
    choose(Form2, "Ydal");
    choose(Form2, "N9");
    QCOMPARE(windows.errors.take(),
             QStringList(2, QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.")));
}

void RegisterTest::failedSearchLeavesTheRegisterClosed() {
    WindowSet windows(fillCalls);
    windows.database.exec(QStringLiteral("ALTER TABLE Vse RENAME TO Vse_old"));
    typeIntoBox(QStringLiteral("Лин"));
    click(Form2, "Button1");
    QCOMPARE(windows.errors.take(), QStringList{QStringLiteral("no such table: Vse.")});
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Closed);
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 0);
    QVERIFY(Form2->DBEdit1->text().isEmpty());
    typeText(Form2->DBEdit1, QStringLiteral("Лин"));
    QVERIFY(Form2->DBEdit1->text().isEmpty());
    windows.database.exec(QStringLiteral("ALTER TABLE Vse_old RENAME TO Vse"));
    click(Form2, "Button1");
    QCOMPARE(Form2->ADOQuery1->recordCount(), 4);
}

void RegisterTest::searchOnALockedFileKeepsTheRows() {
    WindowSet windows(fillCalls);
    clickRegisterRow(1);
    const QStringList before = shown(specialization);
    {
        LockHolder lock(windows.database);
        typeIntoBox(QStringLiteral("Лин"));
        click(Form2, "Button1");
    }
    QCOMPARE(windows.errors.take(),
             QStringList{QStringLiteral("База данных занята другим рабочим местом. Повторите через несколько "
                                        "секунд.\n\nДля администратора: database is locked.")});
    // The text typed into the box is the current call's change, still pending.
    QStringList pending = before;
    pending[1] = QStringLiteral("Лин");
    QCOMPARE(shown(specialization), pending);
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), before.size());
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    QCOMPARE(Form2->ADOQuery1->currentRow(), 1);
    click(Form2, "Button1");
    QCOMPARE(shown(specialization), QStringList{QStringLiteral("Линейная")});
}

void RegisterTest::waitForALockRepaintsUnderTheBusyCursor() {
    WindowSet windows(fillCalls);
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    LockHolder lock(windows.database);
    PaintWhileLocked watch(Form2, lock);
    typeIntoBox(QStringLiteral("Кард"));
    click(Form2, "Button1");
    QCOMPARE(windows.errors.texts(), QStringList());
    QVERIFY(watch.paintedBusy);
    QCOMPARE(shown(specialization),
             (QStringList{QStringLiteral("Кардиологическая"), QStringLiteral("кардиохирургическая")}));
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void RegisterTest::aSaveWaitingForALockRepaintsUnderTheBusyCursor_data() {
    addEngineColumn();
    engineRow(sqliteEngine, "another program holds the file");
    engineRow(postgresEngine, "another login holds the call's row");
}

// The other program lets go only once the window has been painted under the
// busy cursor while the save waits: a wait that paints nothing runs into the
// lock's timeout, and the box tells of it.
void RegisterTest::aSaveWaitingForALockRepaintsUnderTheBusyCursor() {
    QFETCH(QString, engine);
    WindowSet windows(fillCalls, engine);
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    LockHolder lock(windows.database);
    PaintWhileLocked watch(Form2, lock);
    typeIntoBox(QStringLiteral("Педиатрическая"));
    clickRegisterRow(2);
    QVERIFY2(windows.errors.texts().isEmpty(), qPrintable(windows.errors.last()));
    QVERIFY(watch.paintedBusy);
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1")),
        QStringLiteral("Педиатрическая"));
    QCOMPARE(Form2->ADOQuery1->currentRow(), 2);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// A station's file may be read-only when the program starts, and the
// administrator makes it writable while the call waits in the register.
void RegisterTest::aFileReadOnlyAtStartIsNamedOnceAndTakesTheSaveOnceWritable() {
    if (!privateMounts)
        QSKIP("this system lets the tests mount nothing");
    std::optional<ReadOnlyFile> readOnly;
    WindowSet windows([&](TestDatabase& db) {
        fillCalls(db);
        // A file the program has used before has its journal.
        ensureJournal(*openSqliteConnection(db.path()));
        readOnly.emplace(db.path());
    });
    // The folder of the test's database goes after the mount.
    const auto unmount = qScopeGuard([&] { readOnly.reset(); });
    QCOMPARE(
        windows.errors.take(),
        QStringList{QStringLiteral("Файл базы вызовов «%1» открыт только для чтения; сохранить изменения "
                                   "не удастся, пока запись в этот файл не будет разрешена.")
                        .arg(windows.database.path())});
    const QString firstCall = QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1");

    typeIntoBox(QStringLiteral("Педиатрическая"));
    clickRegisterRow(2);
    QCOMPARE(
        windows.errors.take(),
        QStringList{QStringLiteral("База данных открыта только для чтения, записать в неё нельзя. Запись не "
                                   "сохранена, введённые значения остаются на экране. Сообщите "
                                   "администратору: программе нужно право записи в базу данных.\n\nДля "
                                   "администратора: attempt to write a readonly database.")});
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    QCOMPARE(Form2->ADOQuery1->currentRow(), 0);
    QCOMPARE(shown(specialization).value(0), QStringLiteral("Педиатрическая"));
    QCOMPARE(windows.database.value(firstCall), QStringLiteral("Линейная"));

    readOnly->makeWritable();
    clickRegisterRow(2);
    QCOMPARE(windows.errors.take(), QStringList());
    QCOMPARE(windows.database.value(firstCall), QStringLiteral("Педиатрическая"));
    QCOMPARE(Form2->ADOQuery1->currentRow(), 2);
}

void RegisterTest::typedTextIsStoredByMovingNotBySearching() {
    WindowSet windows(fillCalls);
    typeIntoBox(QStringLiteral("Педиатрическая"));
    clickRegisterRow(2);
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1")),
        QStringLiteral("Педиатрическая"));
    QCOMPARE(Form2->DBEdit1->text(), QStringLiteral("кардиохирургическая"));
    typeIntoBox(QStringLiteral("Неврологическая"));
    click(Form2, "Button1");
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 3")),
        QStringLiteral("кардиохирургическая"));
    QCOMPARE(Form2->ADOQuery1->recordCount(), 0);
}

void RegisterTest::noMatchThenTypingStartsANewCall() {
    WindowSet windows(fillCalls);
    typeIntoBox(QStringLiteral("Хирург"));
    click(Form2, "Button1");
    typeIntoBox(QStringLiteral("Хирургическая"));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Insert);
    QCOMPARE(Form2->DBGrid1->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("*"));
    click(Form2, "Button1");
    QCOMPARE(windows.database.callCount(), 5);
}

void RegisterTest::exitEndsTheProgramAndDropsTheEdit() {
    WindowSet windows(fillCalls);
    typeIntoBox(QStringLiteral("Педиатрическая"));
    choose(Form2, "vuhod");
    QVERIFY(windows.application.terminated());
    windows.application.destroyForms();
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1")),
        QStringLiteral("Линейная"));
}

void RegisterTest::plainEditsChangeNothing() {
    WindowSet windows(fillCalls);
    for (const char* name : {"Edit4", "Edit5", "Edit6"}) {
        auto* edit = Form2->findChild<QLineEdit*>(QString::fromLatin1(name));
        edit->setFocus();
        typeText(edit, QStringLiteral("12"));
    }
    choose(Form2, "N4");
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QVERIFY(windows.errors.texts().isEmpty());
    QVERIFY(Form2->isVisible() && !windows.application.terminated());
}

QTEST_MAIN(RegisterTest)
#include "tst_register.moc"
