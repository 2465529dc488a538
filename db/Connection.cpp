#include "db/Connection.h"

#include "db/DatabasePath.h"
#include "db/Error.h"
#include "db/JournalSchema.h"
#include "db/JournalStore.h"
#include "db/RowWriter.h"
#include "db/Statement.h"
#include "db/StatementCache.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Tells files apart: the same path may name another file after a move or a copy over it.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at the path; none when there is no file.
std::optional<FileIdentity> fileAt(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(status.st_dev),
                        static_cast<unsigned long long>(status.st_ino)};
}

// Every failure to open names the file, so that the user knows which file is meant.
Connection::LockWaitHook lockWaitHook = nullptr;

// Waits as long as SQLite's own busy timeout would, in short naps, and tells
// the hook between them. One thread runs every statement, so one clock serves
// every connection.
int waitForLock(void*, int attempt) {
    static QElapsedTimer waited;
    if (attempt == 0)
        waited.start();
    const qint64 left = Connection::busyTimeoutMs - waited.elapsed();
    if (left <= 0)
        return 0;
    if (lockWaitHook)
        lockWaitHook();
    constexpr qint64 napMs = 20;
    sqlite3_sleep(int(std::min(left, napMs)));
    return 1;
}

[[noreturn]] void failOpening(const QString& path, const QString& message) {
    throw EngineError(QStringLiteral("%1: %2").arg(path, message));
}

// A database file, opened read-write and shared with any other connection or
// program; it is never created.
class SqliteConnection final : public EngineConnection {
public:
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection() override {
        statements_.clear();
        sqlite3_close_v2(handle_);
    }

    std::unique_ptr<ResultReader> prepare(const QString& sql) override {
        return std::make_unique<Statement>(handle_, sql);
    }
    std::unique_ptr<RowWriter> rowWriter(const std::vector<Field>& fields) override {
        return std::make_unique<SqliteRowWriter>(statements_, fields);
    }
    std::unique_ptr<JournalStore> journalStore() override {
        return std::make_unique<SqliteJournalStore>(statements_);
    }
    sqlite3* sqliteHandle() const override { return handle_; }
    bool stillAtSource() const override { return fileAt(path_) == opened_; }

private:
    sqlite3* handle_ = nullptr;
    StatementCache statements_; // the writers' statements, kept for the next write
    QString path_;
    FileIdentity opened_; // which file was at the path when it was opened
};

// Opens the file read-write, shared with any other connection or program; never creates it.
sqlite3* openFile(const QString& path) {
    sqlite3* handle = nullptr;
    // Each connection is used from the program's one thread, so the engine's
    // per-call locking would only cost time.
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const QString message =
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("out of memory");
        sqlite3_close(handle);
        failOpening(path, message);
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
        sqlite3_free(failure);
        sqlite3_close(handle);
        failOpening(path, message);
    }
    return handle;
}

SqliteConnection::SqliteConnection(const QString& path)
    : handle_(openFile(path))
    , statements_(handle_)
    , path_(path)
    , opened_(fileAt(path).value_or(FileIdentity())) {
    ensureJournal(handle_);
}

} // namespace

Connection::Connection(QObject* parent)
    : QObject(parent) {}

void Connection::setLockWaitHook(LockWaitHook hook) {
    lockWaitHook = hook;
}

Connection::~Connection() {
    close();
}

void Connection::setConnectionString(const QString& value) {
    close();
    connectionString_ = value;
}

QString Connection::parameter(const QString& key) const {
    const auto pairs = connectionString_.split(u';', Qt::SkipEmptyParts);
    for (const QString& pair : pairs) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals > 0 && pair.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return pair.mid(equals + 1).trimmed();
    }
    return {};
}

void Connection::setConnected(bool value) {
    if (loading_) {
        connectWhenLoaded_ = value;
        return;
    }
    value ? open() : close();
}

void Connection::open() {
    if (engine_) {
        if (engine_->stillAtSource())
            return;
        // The file open was deleted, moved away or replaced: what is at the path now is the database.
        close();
    }
    if (parameter(QStringLiteral("Provider")).compare(QLatin1String(provider), Qt::CaseInsensitive) != 0)
        throw EngineError(QStringLiteral("Provider cannot be found. It may not be properly installed"));
    QString source = parameter(QStringLiteral("Data Source"));
    source.replace(QStringLiteral("|CallDatabase|"), callDatabasePath());
    if (isPostgresUri(source))
        engine_ = openPostgresConnection(source);
    else
        engine_ = std::make_unique<SqliteConnection>(source);
}

void Connection::close() {
    engine_.reset();
}

void Connection::loaded(const ComponentResolver&) {
    loading_ = false;
    if (connectWhenLoaded_)
        guarded([this] { open(); });
}
