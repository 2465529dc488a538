#pragma once

#include "db/Field.h"
#include "db/RowStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JournalStore;
class RowWriter;

// A query's statement on the engine: its parameters are bound first, then its
// result is read, the fields once and then row after row into a row store.
class ResultReader {
public:
    virtual ~ResultReader() = default;
    // Binds a value to ":name"; false when the SQL text has no such parameter.
    virtual bool bindNamed(const QString& name, const Value& value) = 0;
    // Runs the statement and describes its result, with what the tables behind
    // its columns say about them: type and size, key, required, filled by the
    // database itself.
    virtual std::vector<Field> fields() = 0;
    // Stages the next row of the result in the store; false after the last.
    virtual bool stageNextRow(RowStore& store) = 0;
    // Adds up to count rows of the result to the store and to the list; false
    // once the result has ended. Rows read before a failure are added.
    bool addRows(RowStore& store, std::vector<RowStore::Row>& into, int count);
};

// An open connection to the call database on one engine. Everything the data
// layer says to an engine goes through here; nothing above it knows which
// engine it talks to. Every failure throws the engine's own message.
class EngineConnection {
public:
    virtual ~EngineConnection() = default;
    virtual std::unique_ptr<ResultReader> prepare(const QString& sql) = 0;
    // The writer of the rows behind a result of the given fields.
    virtual std::unique_ptr<RowWriter> rowWriter(const std::vector<Field>& fields) = 0;
    // The change journal's reading of time and its restores on this engine.
    virtual std::unique_ptr<JournalStore> journalStore() = 0;
    // Whether the database must be opened again before its next use: a file
    // can be replaced or deleted under its path while open, or may be written
    // now although it could only be read when it was opened; a server
    // connection stays what it is.
    virtual bool needsReopening() const { return false; }
    // The path of a file that could only be opened for reading, because the
    // program may not write it; empty when the database may be written, and
    // on a server, whose logins' rights are its own affair.
    virtual QString readOnlyFile() const { return {}; }
    // The first column of each row of a statement about the file itself
    // (its schema, its settings), as text, read without a row store; on a
    // server, whose schema is the server's affair, nothing.
    virtual QStringList fileFacts(const QString& sql) {
        Q_UNUSED(sql);
        return {};
    }

    // What other programs commit, learnt without waiting. A file counts the
    // commits that other connections made to it, read without keeping a lock;
    // a server tells instead, by notifications on channels that its triggers
    // notify. Where the engine does not count, none.
    virtual std::optional<qint64> commitsElsewhere() { return std::nullopt; }
    // Listens on a channel from now on, again after every new link.
    virtual void listen(const QByteArray&) {}
    // The socket the notifications arrive on, -1 without one. It changes with a new link.
    virtual int notificationSocket() const { return -1; }
    // The payloads of the notifications that arrived, read from the socket
    // without waiting; those of this program's own sessions are left out.
    virtual std::vector<QByteArray> takeNotifications() { return {}; }
    // Called when notifications wait to be taken that arrived during a
    // statement, or the link was made again, so that whoever watches them
    // neither waits for the socket nor misses the new one.
    virtual void setNotificationHandler(std::function<void()>) {}
    // One step of making a broken link again without waiting: Up once the
    // link works (again listening), WaitToRead or WaitToWrite while it is
    // being made and the socket must be ready first, Down when it failed.
    enum class LinkStep { Up, WaitToRead, WaitToWrite, Down };
    virtual LinkStep resumeLink() { return LinkStep::Up; }
    // From now on, the numbers of the rows that this program's connections
    // insert into the table are kept, so that a reader of the table can tell
    // them from other programs' rows; on a server, whose notifications say
    // which session wrote, nothing is kept.
    virtual void keepOwnInserts(const QString&) {}
    // Whether one of this program's connections to the database inserted the
    // row of the number into that table, in a transaction it committed.
    virtual bool insertedHere(qint64) const { return false; }
};
