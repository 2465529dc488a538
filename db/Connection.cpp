#include "db/Connection.h"

#include "db/DatabasePath.h"
#include "db/EngineRegistry.h"
#include "db/Error.h"

namespace {
Connection::WaitingHook waitingHook = nullptr;
bool inWaitingHook = false;

// Every connection of the program, one for each window.
std::vector<Connection*>& everyConnection() {
    static std::vector<Connection*> connections;
    return connections;
}
} // namespace

Connection::Connection(QObject* parent)
    : QObject(parent)
    , rules_(std::make_shared<DatabaseRules>()) {
    everyConnection().push_back(this);
}

void Connection::setRules(std::shared_ptr<DatabaseRules> rules) {
    close();
    rules_ = std::move(rules);
}

void Connection::setWaitingHook(WaitingHook hook) {
    waitingHook = hook;
}

void Connection::waiting() {
    if (!waitingHook || inWaitingHook)
        return;
    inWaitingHook = true;
    waitingHook();
    inWaitingHook = false;
}

bool Connection::statementWaiting() {
    return inWaitingHook;
}

Connection::~Connection() {
    close();
    std::erase(everyConnection(), this);
}

void Connection::setConnectionString(const QString& value) {
    close();
    connectionString_ = value;
}

QString Connection::parameter(const QString& key) const {
    const auto pairs = connectionString_.split(u';', Qt::SkipEmptyParts);
    for (const QString& pair : pairs) {
        // Splits at the first equals sign, so a value may contain others: "Data Source=a=b" gives
        // "a=b". The first matching key wins, whatever its case.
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

void Connection::addReadInProgress(ReadInProgress* read) {
    readsInProgress_.push_back(read);
}

void Connection::removeReadInProgress(ReadInProgress* read) {
    std::erase(readsInProgress_, read);
}

void Connection::finishReadsInProgress() {
    // finishReading() has to take the read off the list, or this loop never ends.
    while (!readsInProgress_.empty())
        readsInProgress_.back()->finishReading();
}

void Connection::open() {
    finishReadsInProgress();
    if (engine_) {
        if (!engine_->needsReopening())
            return;
        // The file open was deleted, moved away or replaced, or may be written
        // now: what is at the path now is the database.
        close();
    }
    closeThoseThatNeedReopening();
    if (parameter(QStringLiteral("Provider")).compare(QLatin1String(provider), Qt::CaseInsensitive) != 0)
        throw EngineError(QStringLiteral("Provider cannot be found. It may not be properly installed"));
    QString source = parameter(QStringLiteral("Data Source"));
    source.replace(QStringLiteral("|CallDatabase|"), callDatabasePath());
    std::unique_ptr<EngineConnection> engine = engineFor(source).open(source, rules_);
    rules_->opened(*engine);
    engine_ = std::move(engine);
    emit engineChanged();
}

// The engine keeps a file's companions beside its path (the log of a file in
// WAL mode), and hands them to whichever file is at the path: a window's
// connection still open on a file that was replaced there would have the new
// file read through the old one's log. Each lets go of it before any file
// is opened, and opens the file now at the path when its window next uses it.
void Connection::closeThoseThatNeedReopening() {
    const std::vector<Connection*> connections = everyConnection();
    for (Connection* other : connections)
        if (other != this && other->engine_ && other->engine_->needsReopening())
            other->close();
}

void Connection::close() {
    while (!readsInProgress_.empty())
        readsInProgress_.back()->stopReading();
    if (engine_) {
        engine_.reset();
        emit engineChanged();
    }
}

void Connection::loaded(const ComponentResolver&) {
    loading_ = false;
    if (connectWhenLoaded_)
        guarded([this] { open(); });
}
