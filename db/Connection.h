#pragma once

#include "db/Loadable.h"

#include <QObject>
#include <QString>

struct sqlite3;

// A connection to the call database. Its connection string is
// "key=value" pairs separated by ";", as the windows' definitions give it:
// "Provider" names the engine, "Data Source" the file ("|CallDatabase|" stands
// for the call database's path). The file is opened read-write and shared
// with any other connection or program; it is never created.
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
    void open();
    void close();
    sqlite3* handle() const { return handle_; }

    void loaded(const ComponentResolver& resolve) override;

private:
    QString connectionString_;
    sqlite3* handle_ = nullptr;
    bool loading_ = true;
    bool connectWhenLoaded_ = false;
};
