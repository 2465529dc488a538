#pragma once

#include "db/Engine.h"

#include <QByteArray>
#include <memory>
#include <vector>

class DatabaseRules;
struct pg_conn;
struct pg_result;

// A finished statement's result, cleared when it goes.
struct PgResultClear {
    void operator()(pg_result* result) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultClear>;

// A connection to a PostgreSQL server. Statements wait at most as long as a
// SQLite write waits for a lock, and tell of the wait between their naps as a
// SQLite write does; they fail with the server's message. A
// connection the server dropped is made again before the next statement, so
// the program goes on once the server is back.
class PgConnection final : public EngineConnection {
public:
    // Its failures are worded by the rules.
    PgConnection(const QString& uri, std::shared_ptr<DatabaseRules> rules);
    ~PgConnection() override;

    std::unique_ptr<ResultReader> prepare(const QString& sql) override;
    std::unique_ptr<RowWriter> rowWriter(const std::vector<Field>& fields) override;
    std::unique_ptr<JournalStore> journalStore() override;
    void listen(const QByteArray& channel) override;
    int notificationSocket() const override;
    std::vector<QByteArray> takeNotifications() override;
    void setNotificationHandler(std::function<void()> handler) override;
    LinkStep resumeLink() override;

    // Runs one statement with its parameters as text (no value for NULL);
    // throws the server's message unless it succeeded.
    // The cells come as text, or in the server's binary forms where the
    // caller reads those.
    enum class Cells { Text, Binary };
    PgResult exec(const QByteArray& sql, const std::vector<Value>& parameters = {},
                  Cells cells = Cells::Text);
    // Runs statements without parameters, one after the other, as a script
    // file holds them; throws the server's message at the first that fails.
    void run(const QByteArray& script);
    // Starts a transaction.
    void begin();
    // Ends a transaction that a failure left open, without reporting anything.
    void rollBack();
    // The server ended the connection or the link broke: what the session
    // held (a transaction, a cursor) is gone, and the next statement makes a
    // new connection.
    bool dropped();
    const DatabaseRules& rules() const { return *rules_; }

private:
    static void receiveNotice(void* connection, const pg_result* notice);
    void reconnectIfDropped();
    void reconnect();
    // What every new link needs: the channels listened to again, and its
    // session known as this program's.
    void linked();
    void collectNotifications();
    PgResult lastResult(bool sent);
    PgResult nextResult();

    std::shared_ptr<DatabaseRules> rules_;
    pg_conn* connection_ = nullptr;
    bool ended_ = false;     // the server said it ends the connection
    bool resetting_ = false; // a new link is being made without waiting
    int session_ = 0;        // the server's process for this link
    std::vector<QByteArray> channels_;
    std::vector<QByteArray> notifications_; // arrived, not yet taken
    std::function<void()> notificationHandler_;
};

// The text of a cell of a result; no value for NULL.
Cell pgCell(const pg_result* result, int row, int column);
