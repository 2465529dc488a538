#include "db/sqlite/SqliteConnection.h"

#include "db/Connection.h"
#include "db/DatabaseRules.h"
#include "db/Error.h"
#include "db/FileSystem.h"
#include "db/sqlite/SqliteFault.h"
#include "db/sqlite/SqliteJournalStore.h"
#include "db/sqlite/SqliteOwnInserts.h"
#include "db/sqlite/SqliteResultReader.h"
#include "db/sqlite/SqliteRowWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The identity of the file at the path; none when there is no file.
std::optional<FileIdentity> fileAt(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(status.st_dev),
                        static_cast<unsigned long long>(status.st_ino)};
}

// Waits as long as SQLite's own busy timeout would, in short naps, and tells
// whoever shows the program between them. One thread runs every statement, so
// one clock serves every connection.
int waitForLock(void*, int attempt) {
    static QElapsedTimer waited;
    if (attempt == 0)
        waited.start();
    const qint64 left = Connection::busyTimeoutMs - waited.elapsed();
    if (left <= 0)
        return 0;
    Connection::waiting();
    constexpr qint64 napMs = 20;
    sqlite3_sleep(int(std::min(left, napMs)));
    return 1;
}

// Every failure to open names the file, so that the user knows which file is meant.
[[noreturn]] void failOpening(const QString& path, const QString& message, int extendedCode,
                              const DatabaseRules& rules) {
    throw EngineError(QStringLiteral("%1: %2").arg(path, message), sqliteFault(extendedCode), rules);
}

// A file in WAL mode on a disk mounted read-only: its readers would share
// their places in the log through a file beside it that cannot be made there.
// With no log beside it either, the file alone holds every save, and nothing
// on this machine can change it through a read-only mount, so it is read as a
// file that never changes.
bool readableOnlyAsItIs(const QString& path) {
    struct statvfs disk {};
    return ::statvfs(QFile::encodeName(path).constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY) &&
           QFileInfo(path + QStringLiteral("-wal")).size() == 0;
}

// On a network share every machine would keep a WAL file's shared memory
// for itself, and two workstations' saves could overwrite each other, so a
// file there goes back to the rollback journal, whose locks are the file's
// own. While another connection still has the file in WAL, the engine keeps
// it so; the opening notice tells.
void keepRollbackJournalOnShare(sqlite3* handle, const QString& path) {
    if (!onNetworkShare(path))
        return;
    sqlite3_stmt* mode = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(handle, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW)
        wal = qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal") == 0;
    sqlite3_finalize(mode);
    if (wal)
        sqlite3_exec(handle, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
}

// How a file is opened: read-write, shared with any other connection or
// program, or for reading only as a file that never changes, without the
// engine's locks and shared memory.
enum class Opening { Shared, AsItIs };

// Opens the file; never creates it.
sqlite3* openFile(const QString& path, const DatabaseRules& rules, Opening opening = Opening::Shared) {
    sqlite3* handle = nullptr;
    const bool asItIs = opening == Opening::AsItIs;
    const QByteArray name =
        asItIs ? "file:" + QUrl::toPercentEncoding(path, "/") + "?immutable=1" : path.toUtf8();
    // Each connection is used from the program's one thread, so the engine's
    // per-call locking would only cost time.
    const int opened = sqlite3_open_v2(
        name.constData(), &handle,
        (asItIs ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (opened != SQLITE_OK) {
        const QString message =
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("out of memory");
        const int code = handle ? sqlite3_extended_errcode(handle) : opened;
        sqlite3_close(handle);
        failOpening(path, message, code, rules);
    }
    sqlite3_busy_handler(handle, waitForLock, nullptr);
    sqlite3_extended_result_codes(handle, 0);
    // Reading the schema is where a file that is not a database, or is
    // damaged, shows itself. The folded search column makes LIKE
    // case-insensitive, and a case-sensitive LIKE is what lets an index answer it.
    char* failure = nullptr;
    if (sqlite3_exec(handle, "SELECT count(*) FROM sqlite_schema; PRAGMA case_sensitive_like = ON", nullptr,
                     nullptr, &failure) != SQLITE_OK) {
        const QString message = QString::fromUtf8(failure ? failure : sqlite3_errmsg(handle));
        const int code = sqlite3_extended_errcode(handle);
        sqlite3_free(failure);
        sqlite3_close(handle);
        if (!asItIs && (code & 0xff) == SQLITE_CANTOPEN && readableOnlyAsItIs(path))
            return openFile(path, rules, Opening::AsItIs);
        failOpening(path, message, code, rules);
    }
    keepRollbackJournalOnShare(handle, path);
    return handle;
}

} // namespace

SqliteConnection::SqliteConnection(const QString& path, std::shared_ptr<DatabaseRules> rules)
    : rules_(std::move(rules))
    , handle_(openFile(path, *rules_))
    , statements_(handle_, *rules_)
    , path_(path)
    , opened_(fileAt(path).value_or(FileIdentity())) {
    fileOpened(opened_);
}

SqliteConnection::~SqliteConnection() {
    fileClosed(opened_);
    statements_.clear();
    if (!(fileAt(path_) == opened_))
        foldLogIntoMovedFile();
    sqlite3_close_v2(handle_);
}

// The engine folds a file's log in WAL mode back into the file when its last
// connection closes, but not once the file was moved, replaced or deleted
// under its path: the log stays at the path, and the file there next would
// be read through the old file's saves. Folded in and emptied here, the log
// is left with nothing of the old file, and a moved file keeps every save.
// That takes a moment when no other connection reads the old file; the
// program's other connections let go of it before a file is opened again
// (Connection::open).
void SqliteConnection::foldLogIntoMovedFile() {
    // A connection that closes waits for nobody, and runs no lock-wait hook.
    sqlite3_busy_handler(handle_, nullptr, nullptr);
    sqlite3_exec(handle_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

std::unique_ptr<ResultReader> SqliteConnection::prepare(const QString& sql) {
    return std::make_unique<SqliteResultReader>(handle_, *rules_, sql);
}

std::unique_ptr<RowWriter> SqliteConnection::rowWriter(const std::vector<Field>& fields) {
    return std::make_unique<SqliteRowWriter>(statements_, fields, [this] { lookAtSchema(); });
}

QStringList SqliteConnection::fileFacts(const QString& sql) {
    SqliteResultReader statement(handle_, *rules_, sql);
    QStringList facts;
    while (statement.step()) {
        const Value value = statement.value(0);
        facts << (value ? QString::fromUtf8(*value) : QString());
    }
    return facts;
}

// SQLite counts every change of the schema in the file's header, whoever made
// it. The first write looks as well: the schema may have changed between the
// open and the first look.
void SqliteConnection::lookAtSchema() {
    const auto version = [this] {
        SqliteResultReader statement(statements_, QStringLiteral("PRAGMA schema_version"));
        statement.step();
        return statement.value(0)->toLongLong();
    };
    if (schemaVersion_ && *schemaVersion_ == version())
        return;
    rules_->schemaChanged(*this);
    schemaVersion_ = version();
}

std::unique_ptr<JournalStore> SqliteConnection::journalStore() {
    return std::make_unique<SqliteJournalStore>(statements_);
}

// SQLite gives a file it could only open for reading no way back to writing:
// the handle refuses every write for good, so a file that may be written now
// is opened again, and the save the user tries next goes into it.
bool SqliteConnection::needsReopening() const {
    if (!(fileAt(path_) == opened_))
        return true;
    return !readOnlyFile().isEmpty() &&
           ::faccessat(AT_FDCWD, QFile::encodeName(path_).constData(), W_OK, AT_EACCESS) == 0;
}

QString SqliteConnection::readOnlyFile() const {
    return sqlite3_db_readonly(handle_, "main") == 1 ? path_ : QString();
}

// The count moves with every commit of another connection, in this program
// or another, and never with this one's own; the statement ends at once, so
// no lock stays.
std::optional<qint64> SqliteConnection::commitsElsewhere() {
    static const QByteArray sql = QByteArrayLiteral("PRAGMA data_version");
    sqlite3_stmt* statement = statements_.take(sql);
    if (!statement)
        return std::nullopt;
    // Asked in passing: while another program commits, the file answers at
    // the next ask instead of keeping the window waiting for its lock.
    sqlite3_busy_handler(handle_, nullptr, nullptr);
    std::optional<qint64> count;
    if (sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_busy_handler(handle_, waitForLock, nullptr);
    statements_.giveBack(sql, statement);
    return count;
}

// SQLite tells of every row a statement writes, a trigger's rows too, and of
// the end of every transaction: the numbers go to the kept ones with a commit
// and are dropped with a rollback, since another writer may then be given them.
void SqliteConnection::keepOwnInserts(const QString& table) {
    ownInsertsTable_ = table.toUtf8();
    sqlite3_update_hook(
        handle_,
        [](void* connection, int operation, const char*, const char* written, sqlite3_int64 row) {
            auto* self = static_cast<SqliteConnection*>(connection);
            if (operation == SQLITE_INSERT && self->ownInsertsTable_ == written)
                self->insertsInProgress_.push_back(row);
        },
        this);
    sqlite3_commit_hook(
        handle_,
        [](void* connection) {
            auto* self = static_cast<SqliteConnection*>(connection);
            for (const qint64 row : self->insertsInProgress_)
                noteInsertedHere(self->opened_, row);
            self->insertsInProgress_.clear();
            return 0;
        },
        this);
    sqlite3_rollback_hook(
        handle_,
        [](void* connection) { static_cast<SqliteConnection*>(connection)->insertsInProgress_.clear(); },
        this);
}

bool SqliteConnection::insertedHere(qint64 number) const {
    return ::insertedHere(opened_, number);
}
