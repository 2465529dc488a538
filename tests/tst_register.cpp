#include "EngineHandles.h"
#include "PrivateMounts.h"
#include "TurnWatch.h"
#include "Typing.h"
#include "WindowSet.h"

#include "calls/JournalSchema.h"
#include "db/DatabasePath.h"
#include "db/Engine.h"
#include "db/Query.h"
#include "references/Unit3.h"
#include "register/Unit2.h"
#include "register/Unit4.h"
#include "reports/CallReport.h"
#include "reports/ReportExport.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Serves both as the database column's name and as the field name DBEdit1 is bound to.
const QString specialization = QStringLiteral("Специализация бригады");

// Returns one column as the grid displays it, in the query's present row order. Dates therefore
// come out as "24.12.1950" rather than in their stored form, and a change still pending in the
// current row is included.
QStringList shown(const QString& column) {
    QStringList values;
    Query* query = Form2->ADOQuery1;
    for (int row = 0; row < query->recordCount(); ++row)
        values << query->displayText(row, query->fieldByName(column).index);
    return values;
}

// Replaces the box's text by typing, as the user does.
void typeIntoBox(const QString& text) {
    // The selection makes the first typed character replace the old text. Typing an empty string
    // would press no key and leave the old text in place, hence Delete for that case. With a call
    // current, either way also puts the query into edit state, because the box is bound to the
    // specialization column.
    Form2->DBEdit1->setFocus();
    Form2->DBEdit1->selectAll();
    if (text.isEmpty())
        QTest::keyClick(Form2->DBEdit1, Qt::Key_Delete);
    else
        typeText(Form2->DBEdit1, text);
}

// Five calls, which the tests address by the keys 1 to 5 in this order. They differ where
// comparison is delicate: upper and lower case initials, "Ё" beside "Е", an apostrophe and a
// percent sign. The third and fifth have no birth date, and the fifth has nothing but an address,
// so it is missing from searches and comes first when sorted by any column but the address.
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
            // A second connection is needed because a lock does not block the connection that
            // holds it.
            file_ = openOtherConnection(database.path());
            QCOMPARE(sqlite3_exec(file_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            return;
        }
        // For a server, path() is the connection string handed to libpq. The transaction opened by
        // BEGIN has to stay open, since a row lock taken by FOR UPDATE lasts until the transaction
        // ends. Such a lock makes another login's update of the row wait but lets plain reads
        // through.
        server_ = PQconnectdb(database.path().toUtf8().constData());
        QVERIFY2(PQstatus(server_) == CONNECTION_OK, PQerrorMessage(server_));
        run("BEGIN");
        run("SELECT 1 FROM Vse WHERE \"Код\" = 1 FOR UPDATE");
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Becomes false after release(), which is how PaintWhileLocked knows that there is nothing
    // left to let go.
    bool holding() const { return file_ || server_; }
    // Whether a statement waits for the lock now. On a file the busy cursor
    // says so, as SQLite asks for it only while a statement waits for a lock;
    // the server lists the waiting requests, afresh each time, even inside
    // the transaction that holds the lock.
    bool awaited() const { return file_ || run("SELECT count(*) FROM pg_locks WHERE NOT granted") != "0"; }
    // Ending the transaction drops the lock, and closing the connection follows. Both pointers are
    // cleared, so the destructor can call this again after an early release without doing anything
    // twice.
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
        // Uses the server connection, so it may be called only while server_ is set.
        PGresult* result = PQexec(server_, sql);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            qFatal("%s: %s", sql, PQerrorMessage(server_));
        // Commands such as BEGIN return no rows and give an empty cell. The value is copied into
        // the QByteArray before PQclear frees the memory it points to.
        const QByteArray cell = PQntuples(result) ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return cell;
    }

    // At most one of these is set, chosen by the constructor, and the set one tells the other
    // methods which engine is in use.
    sqlite3* file_ = nullptr;
    pg_conn* server_ = nullptr;
};

// Watches a widget's paint events while another program holds the lock: one
// under the busy cursor while a statement waits for the lock lets it go, so
// that the waiting statement goes on.
class PaintWhileLocked : public QObject {
public:
    // The watcher keeps a reference, so the lock must be declared before it and outlive it.
    PaintWhileLocked(QWidget* widget, LockHolder& lock)
        : lock_(lock) {
        // Only events sent to this widget itself are seen, not those of its children. Qt removes
        // the filter when the watcher is destroyed.
        widget->installEventFilter(this);
    }
    // Stays false if the window was not painted during the wait, which is what the tests look for.
    bool paintedBusy = false;

protected:
    // Runs inside the program's own wait, on the same thread, so releasing the lock here is what
    // allows the blocked statement to finish.
    bool eventFilter(QObject*, QEvent* event) override {
        // Null when no override cursor is set, hence the test before its shape is read. The order
        // of the conditions matters: awaited() comes last because on a server it runs a query on
        // the lock's connection, which exists only while holding() is true.
        const QCursor* cursor = QApplication::overrideCursor();
        if (event->type() == QEvent::Paint && lock_.holding() && cursor &&
            cursor->shape() == Qt::BusyCursor && lock_.awaited()) {
            paintedBusy = true;
            lock_.release();
        }
        // Returning false lets the paint go on to the widget as usual.
        return false;
    }

private:
    LockHolder& lock_;
};

// Runs a check at each paint of a widget.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void()> check)
        : check_(std::move(check)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            check_();
        return false;
    }

private:
    std::function<void()> check_;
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

// The database file, or its whole folder, as a read-only disk shows it to
// the program: a read-only bind mount of it onto itself, which can be made
// writable again while the program runs, as an administrator remounting the
// disk does.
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

// Calls enough that the register reads them in the background, slice after
// slice, long after its first ones are on screen.
constexpr int manyCalls = 30000;

void fillManyCalls(TestDatabase& db) {
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO Vse (\"Специализация бригады\", \"Адрес\") "
                           "SELECT CASE i % 2 WHEN 0 THEN 'Линейная' ELSE 'Кардиологическая' END, "
                           "'addr' || i FROM n")
                .arg(manyCalls));
}

// Breaks a page of the calls' table two thirds of the way through its rows,
// as a failing disk does: the rows before it read, the one that reaches it
// fails.
void damageALaterPage(const QString& path) {
    const QStringList pages =
        queryRows(path, QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'Vse' AND pagetype = 'leaf' "
                                       "ORDER BY path"));
    const int pageSize = queryRows(path, QStringLiteral("PRAGMA page_size")).first().toInt();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(qint64(pages.at(pages.size() * 2 / 3).toInt() - 1) * pageSize));
    QVERIFY(file.write(QByteArray(16, '\xff')) == 16);
}

// Ends the program's own connections to the server, as a cut link or a
// killed backend does; the server itself goes on.
void terminateProgramConnections(const TestDatabase& db) {
    db.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
}

// Asks the main thread, from a thread of its own, every few milliseconds, as
// a screen reader asks over the accessibility bus, and keeps the longest time
// a question waited for its answer while the windows were busy with a wait.
class Asker {
public:
    explicit Asker(std::function<bool()> waiting)
        : waiting_(std::move(waiting))
        , thread_([this] { ask(); }) {}
    ~Asker() {
        stop_ = true;
        thread_.join();
    }
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;

    // Runs on the main thread with each answer given while the windows wait.
    std::function<void()> onAnswer;
    std::chrono::microseconds longestWait{0};

private:
    void ask() {
        while (!stop_) {
            const auto asked = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(
                qApp,
                [this, asked] {
                    if (!waiting_())
                        return;
                    longestWait = std::max(longestWait, std::chrono::duration_cast<std::chrono::microseconds>(
                                                            std::chrono::steady_clock::now() - asked));
                    if (onAnswer)
                        onAnswer();
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::function<bool()> waiting_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Another program that waits, on a thread of its own, to lock the file
// against every reader while the register still reads it, and holds the
// lock, once it has it, until told to let go.
class WaitingWriter {
public:
    explicit WaitingWriter(const QString& path)
        : file_(openOtherConnection(path))
        , thread_([this] { lockAndHold(); }) {}
    ~WaitingWriter() {
        letGo = true;
        thread_.join();
        sqlite3_close(file_);
    }
    WaitingWriter(const WaitingWriter&) = delete;
    WaitingWriter& operator=(const WaitingWriter&) = delete;

    // It waits for the register's read to end, and no new reader starts meanwhile.
    std::atomic<bool> waiting{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> letGo{false};

private:
    static int retry(void* self, int) {
        static_cast<WaitingWriter*>(self)->waiting = true;
        sqlite3_sleep(1);
        return 1;
    }
    void lockAndHold() {
        sqlite3_busy_handler(file_, retry, this);
        if (sqlite3_exec(file_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("BEGIN EXCLUSIVE: %s", sqlite3_errmsg(file_));
        holding = true;
        while (!letGo)
            sqlite3_sleep(1);
        sqlite3_exec(file_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    sqlite3* file_;
    std::thread thread_;
};

// A link to the server through the tests' own loopback relay, which can be
// cut as a broken network cuts it: the links it carries close, and a new one
// is taken by the system but never answered, so that a connection made then
// waits for a server that says nothing.
class Relay {
public:
    explicit Relay(int serverPort)
        : serverPort_(serverPort) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(listen(listener_, 16) == 0);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { relay(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
        for (const auto& [client, server] : links_) {
            close(client);
            close(server);
        }
        close(listener_);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    void cut() { cut_ = true; }
    // The links it carried are closed.
    bool linksCut() const { return linksCut_; }

private:
    void relay() {
        while (!stop_) {
            if (cut_) {
                for (const auto& [client, server] : links_) {
                    shutdown(client, SHUT_RDWR);
                    shutdown(server, SHUT_RDWR);
                }
                linksCut_ = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::vector<pollfd> sockets{{listener_, POLLIN, 0}};
            for (const auto& [client, server] : links_) {
                sockets.push_back({client, POLLIN, 0});
                sockets.push_back({server, POLLIN, 0});
            }
            if (poll(sockets.data(), sockets.size(), 5) <= 0)
                continue;
            if (sockets[0].revents & POLLIN)
                accept();
            for (std::size_t at = 1; at < sockets.size(); ++at)
                if (sockets[at].revents)
                    pass(sockets[at].fd, at % 2 ? links_[(at - 1) / 2].second : links_[(at - 1) / 2].first);
        }
    }
    void accept() {
        const int client = ::accept(listener_, nullptr, nullptr);
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(serverPort_));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            qFatal("relay: %s", strerror(errno));
        links_.emplace_back(client, server);
    }
    static void pass(int from, int to) {
        char bytes[65536];
        const ssize_t got = read(from, bytes, sizeof bytes);
        if (got > 0)
            write(to, bytes, std::size_t(got));
        else
            shutdown(to, SHUT_WR);
    }

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<std::pair<int, int>> links_;
    std::atomic<bool> cut_{false};
    std::atomic<bool> linksCut_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The name a screen reader reads for a widget.
QString accessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

class RegisterTest : public QObject {
    Q_OBJECT

private slots:
    void definition_data();
    void definition();
    void tabOrderAndMenu();
    void startsWithEveryCall();
    void manyCallsArriveBetweenEvents();
    void countLineFollowsTheReadingAndIsAnnounced();
    void countLineCountsARegisterReadWholeAtStart();
    void aReadingEndedEarlyKeepsItsCallsAndSaysSo_data();
    void aReadingEndedEarlyKeepsItsCallsAndSaysSo();
    void aSearchRefusedMidReadingKeepsThePartialCalls();
    void search_data();
    void search();
    void sort_data();
    void sort();
    void sortKeepsTheCurrentCallInView();
    void sortDropsATypedChange();
    void theWindowsAnswerThroughoutASortAndAKeyMeanwhileActsOnItsOrder_data();
    void theWindowsAnswerThroughoutASortAndAKeyMeanwhileActsOnItsOrder();
    void aSortDuringTheReadingWaitsForEveryCallWhileTheWindowsAnswer();
    void aCommandAScreenReaderGivesDuringASortRunsAfterIt();
    void deleteCases();
    void failedSearchLeavesTheRegisterClosed();
    void searchOnALockedFileKeepsTheRows();
    void waitForALockRepaintsUnderTheBusyCursor();
    void aSaveWaitingForALockRepaintsUnderTheBusyCursor_data();
    void aSaveWaitingForALockRepaintsUnderTheBusyCursor();
    void windowsAnswerThroughoutAWait_data();
    void windowsAnswerThroughoutAWait();
    void aFileReadOnlyAtStartIsNamedOnceAndTakesTheSaveOnceWritable_data();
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
// A macro rather than a function because QStringLiteral needs literals. It uses the control's name
// both as the row's tag and as the name to look up.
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
    // Looks the control up by object name and compares its place, then whatever its type adds: a
    // label its text and buddy, a button its text. DBEdit1 does not start with "Edit", so its
    // text, which comes from the data, is left out, and the grid is compared by place alone.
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
    // Records six names along the focus chain, starting at the grid. Widgets that take no focus,
    // or whose names do not begin with DB, Edit or Button, are passed over, so the inner parts of
    // the grid do not disturb the list.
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
        // Neither the entries of the bar nor their items may carry a keyboard shortcut.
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
    // The first call is current from the start, so the bound box already shows its specialization
    // before the user does anything.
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
    const int calls = manyCalls;
    WindowSet windows(fillManyCalls);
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
    // The sort waited under the busy cursor, which goes once the program is idle.
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(grid->rowCount(), calls / 2);
    const QStringList addresses = shown(QStringLiteral("Адрес"));
    QVERIFY(std::is_sorted(addresses.begin(), addresses.end()));
    QCOMPARE(addresses.first(), QStringLiteral("addr10"));
    QVERIFY(windows.errors.texts().isEmpty());
}

// The line below the grid counts the calls as they arrive and says when the
// last one is in; a screen reader reads the same as its name.
// A register small enough to be read whole when the query opens, before the
// grid is bound to it, is counted all the same.
void RegisterTest::countLineCountsARegisterReadWholeAtStart() {
    WindowSet windows(fillCalls);
    QVERIFY(!Form2->ADOQuery1->readingRows());
    const int calls = Form2->ADOQuery1->recordCount();
    QVERIFY(calls > 0);
    QCOMPARE(Form2->CountLine->text(), QStringLiteral("Показано %1 из %1 вызовов").arg(calls));
    QCOMPARE(accessibleName(Form2->CountLine), Form2->CountLine->text());
}

void RegisterTest::countLineFollowsTheReadingAndIsAnnounced() {
    WindowSet windows(fillManyCalls);
    QLabel* line = Form2->CountLine;
    QVERIFY(Form2->ADOQuery1->readingRows());
    QVERIFY2(line->text().endsWith(QStringLiteral(", читаются остальные…")), qPrintable(line->text()));
    QCOMPARE(accessibleName(line), line->text());
    QCOMPARE(line->parentWidget(), Form2->statusBar());
    QVERIFY(line->geometry().left() < Form2->statusBar()->width() / 2);
    QVERIFY(Form2->statusBar()->geometry().top() >= Form2->centralWidget()->geometry().bottom());
    QTRY_VERIFY(!Form2->ADOQuery1->readingRows());
    QCOMPARE(line->text(), QStringLiteral("Показано 30\u00a0000 из 30\u00a0000 вызовов"));
    QCOMPARE(accessibleName(line), line->text());

    typeIntoBox(QStringLiteral("Лин"));
    click(Form2, "Button1");
    Form2->ADOQuery1->finishReading();
    QCOMPARE(line->text(), QStringLiteral("Показано 15\u00a0000 из 15\u00a0000 вызовов"));
    // The find line narrows what the grid shows of them.
    Form2->FindCalls->trigger();
    typeText(Form2->FindText, QStringLiteral("addr1234"));
    QTRY_COMPARE(line->text(), QStringLiteral("Показано 6 из 15\u00a0000 вызовов"));
    QCOMPARE(accessibleName(line), line->text());
    Form2->CloseFind->trigger();
    QCOMPARE(line->text(), QStringLiteral("Показано 15\u00a0000 из 15\u00a0000 вызовов"));
    choose(Form2, "Dabav");
    QCOMPARE(line->text(), QStringLiteral("Показано 15\u00a0001 из 15\u00a0001 вызова"));
    QVERIFY(windows.errors.texts().isEmpty());
}

void RegisterTest::aReadingEndedEarlyKeepsItsCallsAndSaysSo_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("readsWholeAgain");
    QTest::newRow("a damaged page of the file stops the reading")
        << sqliteEngine << QStringLiteral("файл базы данных повреждён") << false;
    QTest::newRow("the server ends the program's connection")
        << postgresEngine << QStringLiteral("связь с базой данных прервалась") << true;
    QTest::newRow("the server shuts down and comes back")
        << postgresEngine << QStringLiteral("связь с базой данных прервалась") << true;
}

// The calls read before the reading broke stay, and every place that shows
// them says they are not all: the count line, the report's header; a CSV
// file, which has no room to say it, is not written. A new search reads
// every call again once the database is back.
void RegisterTest::aReadingEndedEarlyKeepsItsCallsAndSaysSo() {
    QFETCH(QString, engine);
    QFETCH(QString, reason);
    QFETCH(bool, readsWholeAgain);
    WindowSet windows(
        [](TestDatabase& db) {
            fillManyCalls(db);
            if (!db.onServer())
                damageALaterPage(db.path());
        },
        engine);
    Query* query = Form2->ADOQuery1;
    QVERIFY(query->readingRows());
    const bool shutsDown = QByteArray(QTest::currentDataTag()).contains("shuts down");
    if (shutsDown)
        windows.database.setServerReachable(false);
    else if (windows.database.onServer())
        terminateProgramConnections(windows.database);
    QTRY_VERIFY(!query->readingRows());
    if (shutsDown)
        windows.database.setServerReachable(true);

    const int kept = query->recordCount();
    QVERIFY2(kept >= Query::firstSliceRows && kept < manyCalls, qPrintable(QString::number(kept)));
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), kept);
    QCOMPARE(windows.errors.take().size(), 1);
    QVERIFY(query->partial());
    const QString line = Form2->CountLine->text();
    QVERIFY2(line.startsWith(
                 QStringLiteral("Показано %1 из %1 вызов").arg(QLocale(QLocale::Russian).toString(kept))),
             qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("прочитаны не все: чтение прервано (%1)").arg(reason)),
             qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral("нажмите «Поиск», чтобы прочитать все")), qPrintable(line));
    QCOMPARE(accessibleName(Form2->CountLine), line);

    const CallReport report(*query, Form2->searchedText(), QDateTime::currentDateTime());
    QVERIFY2(report.partialNote().startsWith(
                 QStringLiteral("Реестр прочитан не полностью: чтение прервано (%1)").arg(reason)),
             qPrintable(report.partialNote()));
    QTemporaryDir folder;
    const QString csv = folder.filePath(QStringLiteral("calls.csv"));
    const QString refusal = attempt([&] { writeCsv(report, csv, {}); });
    QVERIFY2(refusal.startsWith(QStringLiteral("CSV не сохранён. Реестр прочитан не полностью")),
             qPrintable(refusal));
    QVERIFY(!QFile::exists(csv));

    // A sort sorts what was read and leaves it partial.
    choose(Form2, "N8");
    QCOMPARE(query->recordCount(), kept);
    QVERIFY(query->partial());
    if (!readsWholeAgain)
        return;
    typeIntoBox(QString());
    click(Form2, "Button1");
    query->finishReading();
    QCOMPARE(windows.errors.texts(), QStringList());
    QVERIFY(!query->partial());
    QCOMPARE(query->recordCount(), manyCalls);
    QCOMPARE(Form2->CountLine->text(), QStringLiteral("Показано 30\u00a0000 из 30\u00a0000 вызовов"));
}

// A search stops the reading to run its statement; when another program has
// the file locked by then, the calls read so far stay, and the count line
// says they are not all.
void RegisterTest::aSearchRefusedMidReadingKeepsThePartialCalls() {
    WindowSet windows(fillManyCalls);
    Query* query = Form2->ADOQuery1;
    QVERIFY(query->readingRows());
    WaitingWriter writer(windows.database.path());
    QTRY_VERIFY(writer.waiting);
    const int kept = query->recordCount();
    click(Form2, "Button1");
    QVERIFY(writer.holding);
    writer.letGo = true;
    QCOMPARE(windows.errors.take().size(), 1);
    QVERIFY(!query->readingRows());
    QVERIFY(query->partial());
    QVERIFY(query->recordCount() >= kept && query->recordCount() < manyCalls);
    const QString line = Form2->CountLine->text();
    QVERIFY2(line.contains(QStringLiteral("чтение прервано (база данных занята другим рабочим местом)")),
             qPrintable(line));
}

void RegisterTest::search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("a prefix in another case finds both cardiac brigades")
        << QStringLiteral("КАРД") << QStringList{"Кардиологическая", "кардиохирургическая"};
    // Four of the five calls: the one without a specialization does not match even an empty search
    // text.
    QTest::newRow("an empty box finds every call with a specialization")
        << QString() << QStringList{"Линейная", "Кардиологическая", "кардиохирургическая", "О'Брайен 100%"};
    QTest::newRow("an apostrophe stays inside the pattern")
        << QStringLiteral("о'б") << QStringList{"О'Брайен 100%"};
    // The typed "%" stands for any beginning, so "%хир" finds "кардиохирургическая", which a
    // search by prefix alone would miss.
    QTest::newRow("a percent sign is a wildcard")
        << QStringLiteral("%хир") << QStringList{"кардиохирургическая"};
    QTest::newRow("no match leaves the grid and the box empty") << QStringLiteral("Хирург") << QStringList{};
}

void RegisterTest::search() {
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    WindowSet windows(fillCalls);
    // A snapshot of the whole table. Typing the search text edits the current call on screen, and
    // comparing the table afterwards proves that the search did not store it.
    const QStringList before = windows.database.rows(QStringLiteral("SELECT * FROM Vse"));
    typeIntoBox(text);
    click(Form2, "Button1");
    QCOMPARE(windows.errors.texts(), QStringList());
    QCOMPARE(shown(specialization), found);
    // With no match, value(0) gives an empty string, so the same line also checks that the box is
    // empty.
    QCOMPARE(Form2->DBEdit1->text(), found.value(0));
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QCOMPARE(windows.database.rows(QStringLiteral("SELECT * FROM Vse")), before);
}

void RegisterTest::sort_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("order");
    // An empty value sorts first, and case is ignored: "кардиохирургическая" stands before
    // "Линейная", though by character code a small letter would come after every capital.
    QTest::newRow("by specialization")
        << "N7" << specialization
        << QStringList{"", "Кардиологическая", "кардиохирургическая", "Линейная", "О'Брайен 100%"};
    QTest::newRow("by address") << "N8"
                                << "Адрес"
                                << QStringList{"без специализации", "Бульвар", "пр. Мира", "ул. Ленина",
                                               "ул. Садовая"};
    // By character code "Ё" comes before "А" and small letters come after capitals, which would
    // put Ёлкина first and абрамова last. The expected order needs a comparison that follows the
    // alphabet instead.
    QTest::newRow("by patient's name, ё with е")
        << "N9"
        << "ФИО пациента" << QStringList{"", "абрамова Ольга", "Егоров Иван", "Ёлкина Анна", "Яковлев Пётр"};
    QTest::newRow("by sex") << "N10"
                            << "Пол" << QStringList{"", "Ж", "Ж", "М", "М"};
    // The displayed text starts with the day, so sorting it as text would put 01.03.1980 first;
    // the expected order follows the dates themselves. The two empty entries are the calls without
    // a birth date.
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
    // Choosing the same item again must keep the order, not reverse it.
    choose(Form2, qPrintable(item));
    QCOMPARE(shown(column), order);
    // A new search drops the sort: the calls come back in the order in which they were added.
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
        // Only the first call gets a name, and empty names sort first, so sorting by name moves
        // this call from row 0 to row 199.
        db.exec(QStringLiteral("UPDATE Vse SET \"ФИО пациента\" = 'Яковлев' WHERE \"Код\" = 1"));
    });
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    choose(Form2, "N9");
    // The current row follows the call rather than staying at position 0. The grid may scroll a
    // little later, so the check below waits for the row to enter the viewport.
    QCOMPARE(Form2->ADOQuery1->currentRow(), 199);
    QTableView* grid = Form2->DBGrid1;
    QTRY_VERIFY(grid->viewport()->rect().intersects(grid->visualRect(grid->model()->index(199, 0))));
}

void RegisterTest::sortDropsATypedChange() {
    WindowSet windows(fillCalls);
    typeIntoBox(QStringLiteral("Педиатрическая"));
    choose(Form2, "N8");
    // Sorting abandons the pending edit, whereas moving to another row stores it: the query is
    // back in browse state, and the typed name is neither in the box nor in the table.
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QVERIFY(Form2->DBEdit1->text() != QStringLiteral("Педиатрическая"));
    QCOMPARE(windows.database.value(QStringLiteral(
                 "SELECT count(*) FROM Vse WHERE \"Специализация бригады\" = 'Педиатрическая'")),
             QStringLiteral("0"));
}

void RegisterTest::theWindowsAnswerThroughoutASortAndAKeyMeanwhileActsOnItsOrder_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("nextAddress");
    QTest::newRow("by specialization")
        << "N7" << specialization
        << QStringList{"", "Кардиологическая", "кардиохирургическая", "Линейная", "О'Брайен 100%"}
        << "ул. Ленина";
    QTest::newRow("by address") << "N8"
                                << "Адрес"
                                << QStringList{"без специализации", "Бульвар", "пр. Мира", "ул. Ленина",
                                               "ул. Садовая"}
                                << "ул. Ленина";
    QTest::newRow("by patient's name")
        << "N9"
        << "ФИО пациента" << QStringList{"", "абрамова Ольга", "Егоров Иван", "Ёлкина Анна", "Яковлев Пётр"}
        << "ул. Садовая";
    QTest::newRow("by sex, the equal ones in the order they had")
        << "N10"
        << "Пол" << QStringList{"", "Ж", "Ж", "М", "М"} << "Бульвар";
    QTest::newRow("by age") << "N11"
                            << "Дата рождения"
                            << QStringList{"", "", "24.12.1950", "01.03.1980", "15.07.2001"} << "ул. Садовая";
    QTest::newRow("by the address's title")
        << "title"
        << "Адрес" << QStringList{"без специализации", "Бульвар", "пр. Мира", "ул. Ленина", "ул. Садовая"}
        << "ул. Ленина";
}

// While the order is worked out, the windows paint and are given their turns,
// in which the grid still shows the rows as they were; a key pressed meanwhile
// waits, and then moves from the call that stayed current to the one after it
// in the new order.
void RegisterTest::theWindowsAnswerThroughoutASortAndAKeyMeanwhileActsOnItsOrder() {
    QFETCH(QString, command);
    QFETCH(QString, column);
    QFETCH(QStringList, order);
    QFETCH(QString, nextAddress);
    WindowSet windows(fillCalls);
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    clickRegisterRow(1);
    const QStringList before = shown(column);
    Query* query = Form2->ADOQuery1;
    bool sorting = false;
    bool paintedMeanwhile = false;
    PaintWatch paints(Form2->DBGrid1->viewport(), [&] { paintedMeanwhile = paintedMeanwhile || sorting; });
    bool unchangedMeanwhile = true;
    TurnWatch turns([&] {
        unchangedMeanwhile = unchangedMeanwhile && shown(column) == before && query->currentRow() == 1;
    });
    QString keyFound;
    QTimer::singleShot(1, Form2, [&] {
        keyFound = shown(column).join(u'|');
        QTest::keyClick(Form2->DBGrid1, Qt::Key_Down);
    });
    sorting = true;
    if (command == u"title") {
        QHeaderView* titles = Form2->DBGrid1->horizontalHeader();
        const int section = query->fieldByName(column).index;
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(section) + titles->sectionSize(section) / 2,
                                 titles->height() / 2));
    } else {
        choose(Form2, qPrintable(command));
    }
    sorting = false;
    QVERIFY(turns.turns() > 0);
    QVERIFY(unchangedMeanwhile);
    QVERIFY(paintedMeanwhile);
    QCOMPARE(shown(column), order);
    QCOMPARE(query->text(query->fieldByName(QStringLiteral("Адрес")).index), QStringLiteral("пр. Мира"));
    QTRY_COMPARE(keyFound, order.join(u'|'));
    QCOMPARE(query->text(query->fieldByName(QStringLiteral("Адрес")).index), nextAddress);
}

// A sort chosen while the calls are still being read waits for the last of
// them as for a statement, the windows answering between the slices of the
// reading; the sort then orders every call, and a key pressed meanwhile moves
// in that order.
void RegisterTest::aSortDuringTheReadingWaitsForEveryCallWhileTheWindowsAnswer() {
    constexpr int calls = 300000;
    WindowSet windows([](TestDatabase& db) {
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO Vse (\"Специализация бригады\", \"Адрес\") "
                               "SELECT 'Линейная', 'дом ' || i FROM n")
                    .arg(calls));
    });
    Query* query = Form2->ADOQuery1;
    QVERIFY(query->readingRows());
    const int address = query->fieldByName(QStringLiteral("Адрес")).index;
    int turnsWhileReading = 0;
    TurnWatch turns([&] {
        if (query->readingRows())
            ++turnsWhileReading;
    });
    int countWhenKeyCame = 0;
    QTimer::singleShot(1, Form2, [&] {
        countWhenKeyCame = query->recordCount();
        QTest::keyClick(Form2->DBGrid1, Qt::Key_Down);
    });
    choose(Form2, "N8");
    QVERIFY(turnsWhileReading > 0);
    QCOMPARE(query->recordCount(), calls);
    QStringList first;
    for (int row = 0; row < 7; ++row)
        first << query->displayText(row, address);
    QCOMPARE(first, QStringList(
                        {"дом 1", "дом 10", "дом 100", "дом 1000", "дом 10000", "дом 100000", "дом 100001"}));
    QTRY_COMPARE(countWhenKeyCame, calls);
    QCOMPARE(query->text(address), QStringLiteral("дом 10"));
}

// A screen reader presses a menu item while the register waits for a sort:
// the press comes in the windows' turn, and its command runs once the sort
// is done, as a key would, not in the middle of it.
void RegisterTest::aCommandAScreenReaderGivesDuringASortRunsAfterIt() {
    WindowSet windows(fillCalls);
    bool pressed = false;
    TurnWatch turns([&] {
        if (!std::exchange(pressed, true))
            Form2->findChild<QAction*>(QStringLiteral("N9"))->trigger();
    });
    choose(Form2, "N8");
    QVERIFY(pressed);
    QCOMPARE(shown(QStringLiteral("Адрес")),
             QStringList({"без специализации", "Бульвар", "пр. Мира", "ул. Ленина", "ул. Садовая"}));
    QTRY_COMPARE(shown(QStringLiteral("ФИО пациента")),
                 QStringList({"", "абрамова Ольга", "Егоров Иван", "Ёлкина Анна", "Яковлев Пётр"}));
}

void RegisterTest::deleteCases() {
    WindowSet windows([](TestDatabase& db) { db.addCalls({"Линейная", "Кардиологическая"}); });
    // Makes the second call current, so that the first deletion proves it removes the current call
    // and not simply the first.
    clickRegisterRow(1);
    choose(Form2, "Ydal");
    QCOMPARE(windows.database.rows(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse")),
             QStringList{"Линейная"});
    choose(Form2, "Ydal");
    QCOMPARE(windows.database.callCount(), 0);
    QCOMPARE(Form2->ADOQuery1->recordCount(), 0);
    QVERIFY(Form2->DBEdit1->text().isEmpty());
    // Both calls are gone by now, so this third deletion meets an open but empty dataset.
    choose(Form2, "Ydal");
    QCOMPARE(windows.errors.take(),
             QStringList{QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset.")});
    // On a closed query deleting and sorting must each report the same message, hence two equal
    // entries.
    Form2->ADOQuery1->close();
    choose(Form2, "Ydal");
    choose(Form2, "N9");
    QCOMPARE(windows.errors.take(),
             QStringList(2, QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.")));
}

void RegisterTest::failedSearchLeavesTheRegisterClosed() {
    WindowSet windows(fillCalls);
    // Renaming the table behind the program's back makes the next search fail with an error that
    // is not a lock.
    windows.database.exec(QStringLiteral("ALTER TABLE Vse RENAME TO Vse_old"));
    typeIntoBox(QStringLiteral("Лин"));
    click(Form2, "Button1");
    QCOMPARE(windows.errors.take(), QStringList{QStringLiteral("no such table: Vse.")});
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Closed);
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), 0);
    QVERIFY(Form2->DBEdit1->text().isEmpty());
    // With the query closed the bound box has no field to edit, so typing leaves it empty.
    typeText(Form2->DBEdit1, QStringLiteral("Лин"));
    QVERIFY(Form2->DBEdit1->text().isEmpty());
    windows.database.exec(QStringLiteral("ALTER TABLE Vse_old RENAME TO Vse"));
    // The box is still empty, so this search asks for every call with a specialization and finds
    // four of the five. It also shows that a failed search does not prevent a later one from
    // opening the query again.
    click(Form2, "Button1");
    QCOMPARE(Form2->ADOQuery1->recordCount(), 4);
}

void RegisterTest::searchOnALockedFileKeepsTheRows() {
    WindowSet windows(fillCalls);
    clickRegisterRow(1);
    const QStringList before = shown(specialization);
    {
        // Nothing releases this lock while the search waits, so the wait runs out and the message
        // appears. The block ends the lock before the second search below.
        LockHolder lock(windows.database);
        typeIntoBox(QStringLiteral("Лин"));
        click(Form2, "Button1");
    }
    QCOMPARE(windows.errors.take(),
             QStringList{QStringLiteral("База данных занята другим рабочим местом. Повторите через несколько "
                                        "секунд.\n\nДля администратора: database is locked.")});
    // The text typed into the box is the current call's change, still pending.
    QStringList pending = before;
    // Row 1 was current when the text was typed, so only its entry differs from the list taken
    // before.
    pending[1] = QStringLiteral("Лин");
    QCOMPARE(shown(specialization), pending);
    QCOMPARE(Form2->DBGrid1->model()->rowCount(), before.size());
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Edit);
    QCOMPARE(Form2->ADOQuery1->currentRow(), 1);
    // With the lock gone the same text, still in the box, finds its one call, and the pending edit
    // is dropped as with any search.
    click(Form2, "Button1");
    QCOMPARE(shown(specialization), QStringList{QStringLiteral("Линейная")});
}

void RegisterTest::waitForALockRepaintsUnderTheBusyCursor() {
    WindowSet windows(fillCalls);
    // A window that is not yet exposed gets no paint events, and then nothing would release the
    // lock.
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    LockHolder lock(windows.database);
    PaintWhileLocked watch(Form2, lock);
    // The search can succeed only if the window is painted during the wait, since that paint is
    // what releases the lock. An empty error list therefore already shows that the wait did not
    // time out.
    typeIntoBox(QStringLiteral("Кард"));
    click(Form2, "Button1");
    QCOMPARE(windows.errors.texts(), QStringList());
    QVERIFY(watch.paintedBusy);
    QCOMPARE(shown(specialization),
             (QStringList{QStringLiteral("Кардиологическая"), QStringLiteral("кардиохирургическая")}));
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void RegisterTest::aSaveWaitingForALockRepaintsUnderTheBusyCursor_data() {
    // The same test runs on both engines, which block differently: SQLite locks the whole file,
    // PostgreSQL only the row being saved.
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
    // The edit belongs to call 1, the very row that the holder locks on a server. Clicking another
    // row is what triggers the save, and the click returns once the save is over.
    typeIntoBox(QStringLiteral("Педиатрическая"));
    clickRegisterRow(2);
    // Shows the text of the last error when the check fails, so that a timeout can be told from
    // another problem.
    QVERIFY2(windows.errors.texts().isEmpty(), qPrintable(windows.errors.last()));
    QVERIFY(watch.paintedBusy);
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1")),
        QStringLiteral("Педиатрическая"));
    QCOMPARE(Form2->ADOQuery1->currentRow(), 2);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void RegisterTest::windowsAnswerThroughoutAWait_data() {
    const auto row = [](const QString& engine, const char* name, const char* wait) {
        engineRow(engine, name) << QString::fromLatin1(wait);
    };
    addEngineColumn();
    QTest::addColumn<QString>("wait");
    row(sqliteEngine, "the other program lets go of the file", "let go");
    row(sqliteEngine, "the other program holds the file past the wait", "hold");
    row(postgresEngine, "the other login lets go of the row", "let go");
    row(postgresEngine, "the other login holds the row past the wait", "hold");
    row(postgresEngine, "the save runs past the statement's time", "slow");
    row(postgresEngine, "the link to the server is cut before the save", "cut");
}

// While a save waits (for another program's lock, or for a server that takes
// its time), the window follows a resize and paints at its new size, a
// screen reader's question is answered from the grid, and the window
// manager's close is refused; the other program lets go only once all that
// has happened, or never, and the wait ends as it always has. The longest a
// question waited is printed for the record.
void RegisterTest::windowsAnswerThroughoutAWait() {
    QFETCH(QString, engine);
    QFETCH(QString, wait);
    std::optional<Relay> relay;
    WindowSet windows(
        [&](TestDatabase& db) {
            fillCalls(db);
            if (wait != u"cut")
                return;
            relay.emplace(qEnvironmentVariableIntValue("PGPORT"));
            setCallDatabasePath(QStringLiteral("postgresql://127.0.0.1:%1/%2")
                                    .arg(relay->port())
                                    .arg(db.path().section(u'/', -1)));
        },
        engine);
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    std::optional<LockHolder> lock;
    if (wait == u"slow") {
        windows.database.exec(
            QStringLiteral("CREATE FUNCTION slow_save() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$BEGIN PERFORM pg_sleep(60); RETURN NEW; END$$"));
        windows.database.exec(QStringLiteral(
            "CREATE TRIGGER slow_save BEFORE UPDATE ON Vse FOR EACH ROW EXECUTE FUNCTION slow_save()"));
    } else if (wait == u"cut") {
        relay->cut();
        QTRY_VERIFY(relay->linksCut());
    } else {
        lock.emplace(windows.database);
    }
    bool saving = false;
    const auto waiting = [&saving] {
        const QCursor* cursor = QApplication::overrideCursor();
        return saving && cursor && cursor->shape() == Qt::BusyCursor;
    };
    const QSize grown = Form2->size() + QSize(60, 40);
    const QSize gridGrown = Form2->DBGrid1->size() + QSize(60, 40);
    bool resized = false;
    bool paintedGrown = false;
    QString answered;
    PaintWatch paints(Form2->DBGrid1->viewport(), [&] {
        if (resized && waiting() && Form2->DBGrid1->size() == gridGrown)
            paintedGrown = true;
    });
    Asker asker(waiting);
    asker.onAnswer = [&] {
        if (!resized) {
            resized = true;
            Form2->resize(grown);
            QCoreApplication::postEvent(Form2, new QCloseEvent);
        }
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(Form2->DBGrid1);
        if (QAccessibleInterface* cell = grid->tableInterface()->cellAt(1, 2))
            answered = cell->text(QAccessible::Name);
        if (wait == u"let go" && paintedGrown && !answered.isEmpty())
            lock->release();
    };
    typeIntoBox(QStringLiteral("Педиатрическая"));
    saving = true;
    clickRegisterRow(2);
    saving = false;
    qInfo("longest unanswered: %.1f ms", asker.longestWait.count() / 1000.0);
    QVERIFY2(resized, qPrintable(windows.errors.last()));
    QVERIFY(paintedGrown);
    QCOMPARE(answered, QStringLiteral("Кардиологическая"));
    QVERIFY(Form2->isVisible());
    if (lock)
        lock->release();
    const QString saved =
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1"));
    if (wait == u"let go") {
        QVERIFY2(windows.errors.texts().isEmpty(), qPrintable(windows.errors.last()));
        QCOMPARE(saved, QStringLiteral("Педиатрическая"));
        QCOMPARE(Form2->ADOQuery1->currentRow(), 2);
    } else {
        QCOMPARE(windows.errors.take().size(), 1);
        QCOMPARE(saved, QStringLiteral("Линейная"));
        QCOMPARE(Form2->ADOQuery1->currentRow(), 0);
    }
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void RegisterTest::aFileReadOnlyAtStartIsNamedOnceAndTakesTheSaveOnceWritable_data() {
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("a file with the rollback journal") << QStringLiteral("delete") << false;
    QTest::newRow("a file in WAL mode, its folder writable") << QStringLiteral("wal") << false;
    // Where the engine cannot make the shared memory of its readers.
    QTest::newRow("a file in WAL mode on a read-only disk, nothing beside it")
        << QStringLiteral("wal") << true;
}

// A station's file may be read-only when the program starts, and the
// administrator makes it writable while the call waits in the register.
void RegisterTest::aFileReadOnlyAtStartIsNamedOnceAndTakesTheSaveOnceWritable() {
    QFETCH(QString, journal);
    QFETCH(bool, folderReadOnly);
    if (!privateMounts)
        QSKIP("this system lets the tests mount nothing");
    std::optional<ReadOnlyFile> readOnly;
    WindowSet windows([&](TestDatabase& db) {
        fillCalls(db);
        // A file the program has used before has its journal.
        ensureJournal(*openEngine(db.path()));
        QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode = ") + journal), journal);
        // The last connection to close took the log and the shared memory away.
        QVERIFY(!QFile::exists(db.path() + QStringLiteral("-shm")));
        readOnly.emplace(folderReadOnly ? QFileInfo(db.path()).path() : db.path());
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
    // Another connection cannot read a file in WAL mode on a read-only disk
    // either, with no shared memory beside it; a copy of the file it can.
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("calls.db"));
    QVERIFY(QFile::copy(windows.database.path(), copy));
    QCOMPARE(queryRows(copy, firstCall), QStringList{QStringLiteral("Линейная")});

    readOnly->makeWritable();
    clickRegisterRow(2);
    QCOMPARE(windows.errors.take(), QStringList());
    QCOMPARE(windows.database.value(firstCall), QStringLiteral("Педиатрическая"));
    QCOMPARE(Form2->ADOQuery1->currentRow(), 2);
}

void RegisterTest::typedTextIsStoredByMovingNotBySearching() {
    WindowSet windows(fillCalls);
    typeIntoBox(QStringLiteral("Педиатрическая"));
    // Moving to another row saves the edit of the first call, and the box then shows the
    // specialization of the third.
    clickRegisterRow(2);
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1")),
        QStringLiteral("Педиатрическая"));
    QCOMPARE(Form2->DBEdit1->text(), QStringLiteral("кардиохирургическая"));
    // The third call is current now, so this text is its pending edit. The search uses the text as
    // its pattern and discards the edit, which leaves call 3 as it was; nothing matches, so the
    // register is empty.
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
    // The search left no call to edit, so typing into the bound box begins a new one, marked "*"
    // in the row header. Searching again drops it, and the table still has its five calls.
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
    // Destroys the forms before the table is read, so a save made while they are torn down would
    // be noticed too.
    windows.application.destroyForms();
    QCOMPARE(
        windows.database.value(QStringLiteral("SELECT \"Специализация бригады\" FROM Vse WHERE \"Код\" = 1")),
        QStringLiteral("Линейная"));
}

void RegisterTest::plainEditsChangeNothing() {
    WindowSet windows(fillCalls);
    // These three boxes are not bound to the query, so typing into them must not start an edit of
    // the current call.
    for (const char* name : {"Edit4", "Edit5", "Edit6"}) {
        auto* edit = Form2->findChild<QLineEdit*>(QString::fromLatin1(name));
        edit->setFocus();
        typeText(edit, QStringLiteral("12"));
    }
    // Choosing N4 must have no effect here either: no error, no edit, and the register stays open
    // with the program running.
    choose(Form2, "N4");
    QCOMPARE(Form2->ADOQuery1->state(), Query::State::Browse);
    QVERIFY(windows.errors.texts().isEmpty());
    QVERIFY(Form2->isVisible() && !windows.application.terminated());
}

QTEST_MAIN(RegisterTest)
#include "tst_register.moc"
