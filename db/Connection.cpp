#include "db/Connection.h"

#include "db/DatabasePath.h"
#include "db/EngineRegistry.h"
#include "db/Error.h"

namespace {
Connection::WaitingHook waitingHook = nullptr;
bool inWaitingHook = false;
} // namespace

Connection::Connection(QObject* parent)
    : QObject(parent)
    , rules_(std::make_shared<DatabaseRules>()) {}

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

void Connection::addReadInProgress(ReadInProgress* read) {
    readsInProgress_.push_back(read);
}

void Connection::removeReadInProgress(ReadInProgress* read) {
    std::erase(readsInProgress_, read);
}

void Connection::finishReadsInProgress() {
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
    if (parameter(QStringLiteral("Provider")).compare(QLatin1String(provider), Qt::CaseInsensitive) != 0)
        throw EngineError(QStringLiteral("Provider cannot be found. It may not be properly installed"));
    QString source = parameter(QStringLiteral("Data Source"));
    source.replace(QStringLiteral("|CallDatabase|"), callDatabasePath());
    std::unique_ptr<EngineConnection> engine = engineFor(source).open(source, rules_);
    rules_->opened(*engine);
    engine_ = std::move(engine);
    emit engineChanged();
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
