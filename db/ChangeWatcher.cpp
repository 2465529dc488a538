/*
 * Picks one of two ways to notice outside commits and turns both into the same signals. If the
 * engine gives a commit count, a timer compares it with the last one seen; if it gives none, the
 * watcher listens on the channel and lets a socket notifier drive it. While relinking_ is set,
 * socket events advance the reconnection instead of reading notifications. A change of engine
 * resets all of this and chooses again.
 */
#include "db/ChangeWatcher.h"

#include "db/Connection.h"
#include "db/Engine.h"
#include "db/Error.h"

#include <QSocketNotifier>

ChangeWatcher::ChangeWatcher(Connection& connection, QByteArray channel, QObject* parent)
    : QObject(parent)
    , connection_(&connection)
    , channel_(std::move(channel)) {
    connect(&connection, &Connection::engineChanged, this, &ChangeWatcher::engineChanged);
    connect(&timer_, &QTimer::timeout, this, &ChangeWatcher::poll);
    engineChanged();
}

ChangeWatcher::~ChangeWatcher() {
    // The handler holds a bare this, so it must be taken off an engine that outlives the watcher.
    if (connection_ && connection_->connected())
        connection_->engine().setNotificationHandler({});
}

void ChangeWatcher::engineChanged() {
    socket_.reset();
    timer_.stop();
    commits_ = -1;
    notifying_ = false;
    relinking_ = false;
    if (!connection_ || !connection_->connected())
        return;
    EngineConnection& engine = connection_->engine();
    try {
        // The count read here is the baseline, so the first poll reports only later commits.
        if (const std::optional<qint64> commits = engine.commitsElsewhere()) {
            commits_ = *commits;
            timer_.start(pollMs);
        } else {
            engine.listen(channel_);
            notifying_ = true;
            engine.setNotificationHandler([this] {
                // Queued, so the notifications are taken from the event loop and not inside the
                // engine call that ran the handler.
                QMetaObject::invokeMethod(this, &ChangeWatcher::takeNotifications, Qt::QueuedConnection);
            });
            watchSocket(false);
        }
    } catch (const Error&) {
        // Whoever reads what changed finds the same failure and says so.
    }
    // Sent even after an error, since anything read over the previous connection may be out of
    // date.
    emit committed();
}

void ChangeWatcher::poll() {
    if (!connection_ || !connection_->connected() || connection_->reading())
        return;
    try {
        const std::optional<qint64> commits = connection_->engine().commitsElsewhere();
        // With 7 stored, a count of 9 gives one signal for both commits; a failed read leaves 7 in
        // place, so the next poll still finds them.
        if (!commits || *commits == commits_)
            return;
        commits_ = *commits;
    } catch (const Error&) {
        return;
    }
    emit committed();
}

void ChangeWatcher::takeNotifications() {
    // A queued call can arrive after the engine changed or the link broke.
    if (!notifying_ || relinking_ || !connection_ || !connection_->connected())
        return;
    EngineConnection& engine = connection_->engine();
    const std::vector<QByteArray> payloads = engine.takeNotifications();
    if (!payloads.empty())
        emit notified(QList<QByteArray>(payloads.begin(), payloads.end()));
    resumeLink();
}

void ChangeWatcher::resumeLink() {
    if (!connection_ || !connection_->connected())
        return;
    EngineConnection& engine = connection_->engine();
    // Kept before the switch overwrites it, so that an ordinary read ending in Up does not emit
    // committed().
    const bool wasRelinking = relinking_;
    switch (engine.resumeLink()) {
    case EngineConnection::LinkStep::Up:
        relinking_ = false;
        // The new link may have the old one's socket number.
        socket_.reset();
        watchSocket(false);
        // What was committed while the link was down told nobody.
        if (wasRelinking)
            emit committed();
        return;
    case EngineConnection::LinkStep::WaitToRead:
        relinking_ = true;
        watchSocket(false);
        return;
    case EngineConnection::LinkStep::WaitToWrite:
        relinking_ = true;
        watchSocket(true);
        return;
    case EngineConnection::LinkStep::Down:
        relinking_ = true;
        socket_.reset();
        // With no socket left to wake the watcher, a timer takes the next step.
        QTimer::singleShot(relinkMs, this, &ChangeWatcher::resumeLink);
        return;
    }
}

void ChangeWatcher::watchSocket(bool forWriting) {
    const int socket = connection_->engine().notificationSocket();
    const QSocketNotifier::Type type = forWriting ? QSocketNotifier::Write : QSocketNotifier::Read;
    // An unchanged socket and direction keep their notifier.
    if (socket_ && socket_->socket() == socket && socket_->type() == type)
        return;
    socket_.reset();
    if (socket < 0)
        return;
    socket_ = std::make_unique<QSocketNotifier>(socket, type);
    connect(socket_.get(), &QSocketNotifier::activated, this,
            [this] { relinking_ ? resumeLink() : takeNotifications(); });
}
