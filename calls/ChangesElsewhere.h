#pragma once

#include "db/ChangeWatcher.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

class Connection;
class EngineConnection;

// How many rows of a list other programs added, changed and deleted since
// the list was read. A row added and deleted again counts for nothing; one
// changed and then deleted, as deleted.
struct ListChanges {
    int added = 0;
    int changed = 0;
    int deleted = 0;
    QDateTime since; // when the list was read
    bool any() const { return added + changed + deleted > 0; }
};

// What became of a row that the list shows, elsewhere: deleted, or changed
// in the columns named, which hold what the other program left in them.
struct RowChange {
    bool deleted = false;
    QJsonObject values;
};

// Where a list's reading began: what the journal held then.
struct ListRead {
    QString table;
    qint64 after = -1;
    QDateTime at;
};

// What other programs changed in the journaled tables since the windows read
// their lists, as the change journal tells it: the watcher says when to read
// its new entries, and the program's own are left out. The journal's table
// names the lists (as it does, "Vse" for the calls).
class ChangesElsewhere : public QObject {
    Q_OBJECT

public:
    explicit ChangesElsewhere(Connection& connection, QObject* parent = nullptr);

    // Counts the table's changes from now on: its list was just read.
    void restart(const QString& table);
    // The same for a list read from the moment reading() was asked, so that
    // a read that failed leaves the count as it was.
    ListRead reading(const QString& table);
    void restart(const ListRead& read);
    // Whether the journal can tell: not when it is missing, damaged or unreadable.
    bool known() const { return known_; }
    ListChanges changes(const QString& table) const;
    // What became elsewhere of a row the list shows; none while nothing did.
    std::optional<RowChange> rowChange(const QString& table, qint64 key) const;

signals:
    void changed();

private:
    struct Row {
        QString first; // the first and the last operation since the list was read
        QString last;
        QJsonObject values;
        qint64 lastEntry = 0; // an entry read twice, as named and as new, counts once
    };
    struct Table {
        qint64 after = -1; // the last entry before the list was read; -1 before the journal was
        QDateTime since;
        std::map<qint64, Row> rows;
    };

    void readNew();
    void readWaiting();
    void readNamed(const QList<QByteArray>& payloads);
    void read(const QString& condition);
    bool ready();
    void unknown();
    qint64 lastEntry();

    Connection& connection_;
    ChangeWatcher watcher_;
    std::map<QString, Table> tables_;
    qint64 lastRead_ = -1; // -1 until the journal was first read on this connection
    bool known_ = false;
    bool checkJournal_ = true;
    const EngineConnection* checked_ = nullptr; // the engine connection the journal was checked on
    bool readWaits_ = false;
    bool readAllWaits_ = false;
    QList<QByteArray> namedWaiting_;
};
