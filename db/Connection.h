#pragma once

#include "db/DatabaseRules.h"
#include "db/Engine.h"
#include "db/Loadable.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

// A result that is still being read holds its engine's read open. Anything
// else that uses the connection lets it finish first; closing the connection
// ends it where it stands.
class ReadInProgress {
public:
    virtual void finishReading() = 0;
    virtual void stopReading() = 0;

protected:
    ~ReadInProgress() = default;
};

// A connection to the call database. Its connection string is
// "key=value" pairs separated by ";", as the windows' definitions give it:
// "Provider" names this data layer, "Data Source" the database ("|CallDatabase|"
// stands for the call database the program was built for). A file path means
// SQLite: the file is opened read-write and shared with any other connection
// or program; it is never created, and it is always the one at the path:
// opening again notices a file that was replaced, deleted or moved away, and
// reopens or says so. A file the program may not write opens for reading
// only, and opening again reopens it once it may be written. A
// "postgresql://" URI means a PostgreSQL server, which takes the credentials
// from libpq's own files.
class Connection : public QObject, public Loadable {
    Q_OBJECT
    Q_PROPERTY(QString connectionString READ connectionString WRITE setConnectionString)
    Q_PROPERTY(bool connected READ connected WRITE setConnected)

public:
    static constexpr const char* provider = "Ambulog";
    // How long a write waits for another program's lock before it fails.
    static constexpr int busyTimeoutMs = 3000;
    // Called again and again while the program waits: a statement for
    // another program's lock on a file, or for a server that has not answered
    // yet (most often because another login holds a lock); the find line for
    // the threads that look through the rows. Whoever shows the program keeps
    // it showing; the wait itself goes on where it is.
    using WaitingHook = void (*)();
    static void setWaitingHook(WaitingHook hook);
    // Whatever waits calls this every few milliseconds. The hook never runs
    // inside itself.
    static void waiting();
    // True while the hook runs in the middle of a statement: nothing may use
    // a connection then, and what would waits for a later turn.
    static bool statementWaiting();

    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    const QString& connectionString() const { return connectionString_; }
    void setConnectionString(const QString& value);
    // One key of the connection string, by its name in any case; empty when absent.
    QString parameter(const QString& key) const;

    bool connected() const { return engine_ != nullptr; }
    void setConnected(bool value);
    // Opens the database; when open, makes sure a file open is still the one
    // at the path, reopening it if another took its place or if it could only
    // be read and may be written now. Before a file is opened, the program's
    // other connections close where theirs needs reopening so.
    void open();
    void close();
    // The rules of the database, given by the layer that knows it before the
    // connection opens; the connection hands them to each engine connection
    // it opens. Without them, the data layer's defaults (which word nothing).
    void setRules(std::shared_ptr<DatabaseRules> rules);
    DatabaseRules& rules() const { return *rules_; }

    void addReadInProgress(ReadInProgress* read);
    void removeReadInProgress(ReadInProgress* read);
    // A result is still being read on the connection: a statement now would
    // have to finish it first.
    bool reading() const { return !readsInProgress_.empty(); }

    // The open connection on its engine; only while connected.
    EngineConnection& engine() const { return *engine_; }

    void loaded(const ComponentResolver& resolve) override;

signals:
    // Another engine connection took the place of the last, or none is open now.
    void engineChanged();

private:
    void finishReadsInProgress();
    void closeThoseThatNeedReopening();

    QString connectionString_;
    std::shared_ptr<DatabaseRules> rules_;
    std::vector<ReadInProgress*> readsInProgress_;
    std::unique_ptr<EngineConnection> engine_;
    bool loading_ = true;
    bool connectWhenLoaded_ = false;
};
