#pragma once

#include "db/Loadable.h"

#include <QObject>
#include <QString>

struct sqlite3;

// Tells files apart: the same path may name another file after a move or a copy over it.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A connection to the call database. Its connection string is
// "key=value" pairs separated by ";", as the windows' definitions give it:
// "Provider" names the engine, "Data Source" the file ("|CallDatabase|" stands
// for the call database's path). The file is opened read-write and shared
// with any other connection or program; it is never created. The file open
// is always the one at the path: opening again notices a file that was
// replaced, deleted or moved away, and reopens or says so.
class Connection : public QObject, public Loadable {
    Q_OBJECT
    Q_PROPERTY(QString connectionString READ connectionString WRITE setConnectionString)
    Q_PROPERTY(bool connected READ connected WRITE setConnected)

public:
    static constexpr const char* provider = "SQLite3";
    // How long a write waits for another program's lock before it fails.
    static constexpr int busyTimeoutMs = 3000;

    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    const QString& connectionString() const { return connectionString_; }
    void setConnectionString(const QString& value);
    // One key of the connection string, by its name in any case; empty when absent.
    QString parameter(const QString& key) const;

    bool connected() const { return handle_ != nullptr; }
    void setConnected(bool value);
    // Opens the file at the path; when open, makes sure the file open is still
    // the one at the path, reopening it if another took its place.
    void open();
    void close();
    sqlite3* handle() const { return handle_; }

    void loaded(const ComponentResolver& resolve) override;

private:
    void openFile(const QString& path);

    QString connectionString_;
    sqlite3* handle_ = nullptr;
    QString path_;        // the file open, as the connection string names it
    FileIdentity opened_; // which file that was when it was opened
    bool loading_ = true;
    bool connectWhenLoaded_ = false;
};
