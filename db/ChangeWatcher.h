#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class Connection;
class QSocketNotifier;

// Learns that other programs committed changes to the database a connection
// opens, without ever making the window wait: a file is asked for its count
// of other connections' commits while the connection is idle, at most every
// half second, each time a statement that ends at once; a server's
// notifications on a channel arrive on the link's socket and are read when it
// is ready. A link that broke is made again in steps as the socket allows,
// and listened on again. Nothing is asked while a result is being read on the
// connection.
class ChangeWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int pollMs = 500;
    // How long a link that could not be made again waits before the next try.
    static constexpr int relinkMs = 2000;

    ChangeWatcher(Connection& connection, QByteArray channel, QObject* parent = nullptr);
    ~ChangeWatcher() override;

signals:
    // Other programs committed: the payloads their notifications carried.
    void notified(const QList<QByteArray>& payloads);
    // Something was committed that nothing named: on a file, or while a link
    // was down, or on a new connection.
    void committed();

private:
    void engineChanged();
    void poll();
    void takeNotifications();
    void resumeLink();
    void watchSocket(bool forWriting);

    QPointer<Connection> connection_;
    QByteArray channel_;
    QTimer timer_;
    std::unique_ptr<QSocketNotifier> socket_;
    qint64 commits_ = -1; // the file's count when last asked
    bool notifying_ = false;
    bool relinking_ = false;
};
