/*
 * Gathers the journal's entries into one summary per changed row of each table whose list was
 * restarted, and counts from those summaries. The watcher's two signals lead to readNew() and
 * readNamed(), which pass through ready() and then read(), where the summaries are updated and
 * changed() is emitted. A missing connection, a damaged journal or a database error goes to
 * unknown() instead, and the summaries already gathered are kept. A table must be restarted before
 * any of its entries are collected.
 */
#include "calls/ChangesElsewhere.h"

#include "calls/JournalSchema.h"
#include "db/Connection.h"
#include "db/Engine.h"
#include "db/Error.h"
#include "db/RowStore.h"

#include <QJsonDocument>
#include <QStringList>
#include <QTimer>

namespace {

// The channel the journal's triggers on a server notify with each entry's number.
const QByteArray channel = QByteArrayLiteral("zhurnal");
// How soon a read put off by a result being read on the connection is tried again.
constexpr int readWaitMs = 200;

} // namespace

ChangesElsewhere::ChangesElsewhere(Connection& connection, QObject* parent)
    : QObject(parent)
    , connection_(connection)
    , watcher_(connection, channel) {
    connect(&watcher_, &ChangeWatcher::committed, this, &ChangesElsewhere::readNew);
    connect(&watcher_, &ChangeWatcher::notified, this, &ChangesElsewhere::readNamed);
    readNew();
}

// Whether the journal can be read now; a read that cannot waits for the
// connection's reading to end. A damaged journal misses changes, so it tells nothing.
bool ChangesElsewhere::ready() {
    if (!connection_.connected()) {
        unknown();
        return false;
    }
    if (connection_.reading()) {
        // One timer serves however many reads are put off; readWaiting() clears the flag, and only
        // then can another be started.
        if (!readWaits_)
            QTimer::singleShot(readWaitMs, this, &ChangesElsewhere::readWaiting);
        readWaits_ = true;
        return false;
    }
    // The check is repeated for a different engine object, or when unknown() asked for it. The
    // flag is cleared before the check because unknown() sets it again, so a damaged journal is
    // checked anew at the next attempt.
    if (checkJournal_ || checked_ != &connection_.engine()) {
        checkJournal_ = false;
        checked_ = &connection_.engine();
        if (!journalWhole(connection_.engine())) {
            unknown();
            return false;
        }
    }
    // Counting starts at the journal's present end, so older history is not reported. Tables
    // restarted before the journal could be read hold -1 and take the same starting point.
    if (lastRead_ < 0) {
        lastRead_ = lastEntry();
        for (auto& [name, table] : tables_)
            if (table.after < 0)
                table.after = lastRead_;
    }
    return true;
}

// Listeners are told only when the state turns from known to unknown, not at each further failure.
void ChangesElsewhere::unknown() {
    checkJournal_ = true;
    if (!known_)
        return;
    known_ = false;
    emit changed();
}

qint64 ChangesElsewhere::lastEntry() {
    // An empty journal gives 0 rather than NULL, which keeps it apart from the -1 that means not
    // read yet.
    const std::unique_ptr<ResultReader> reader =
        connection_.engine().prepare(QStringLiteral("SELECT coalesce(max(\"Номер\"), 0) FROM Zhurnal"));
    RowStore rows(int(reader->fields().size()));
    std::vector<RowStore::Row> read;
    reader->addRows(rows, read, 1);
    const Cell cell = rows.cell(read.at(0), 0);
    return cell ? QByteArray(cell->data(), qsizetype(cell->size())).toLongLong() : 0;
}

ListRead ChangesElsewhere::reading(const QString& table) {
    // Until the journal answers, the place is the last entry read so far. That may still be -1,
    // which ready() fills in later if the list is restarted with it.
    ListRead read{table, lastRead_, QDateTime::currentDateTime()};
    try {
        if (ready())
            read.after = lastEntry();
    } catch (const Error&) {
        unknown();
    }
    return read;
}

void ChangesElsewhere::restart(const ListRead& read) {
    // The first restart of a table creates its record here, and from then on read() collects its
    // entries.
    Table& restarted = tables_[read.table];
    restarted.after = read.after;
    restarted.since = read.at;
    restarted.rows.clear();
    emit changed();
}

void ChangesElsewhere::restart(const QString& table) {
    restart(reading(table));
}

// What waited for the connection's reading: on a server, the entries its
// notifications named, which leave out the program's own.
void ChangesElsewhere::readWaiting() {
    readWaits_ = false;
    // The flag is taken down before the call, since readNew() raises it again if it has to wait
    // once more.
    if (std::exchange(readAllWaits_, false))
        readNew();
    // The empty list adds nothing; the call works through the payloads already queued.
    if (!namedWaiting_.isEmpty())
        readNamed({});
}

void ChangesElsewhere::readNew() {
    try {
        // Raised before ready() is asked, so that a read put off there is remembered for
        // readWaiting().
        readAllWaits_ = true;
        if (ready()) {
            readAllWaits_ = false;
            read(QStringLiteral("\"Номер\" > %1").arg(lastRead_));
        }
    } catch (const Error&) {
        unknown();
    }
}

// A server's notifications name the entries; those of other sessions are all
// read, in whatever order they committed.
void ChangesElsewhere::readNamed(const QList<QByteArray>& payloads) {
    // Queued before ready() is asked, so payloads that arrive while the connection is busy are
    // kept for the next call.
    namedWaiting_ += payloads;
    try {
        if (!ready())
            return;
        QStringList numbers;
        for (const QByteArray& payload : std::exchange(namedWaiting_, {})) {
            bool number = false;
            const qint64 entry = payload.toLongLong(&number);
            // A payload that is not a whole number is dropped, and only parsed integers enter the
            // SQL text.
            if (number)
                numbers << QString::number(entry);
        }
        // The last entry read plays no part in this query: with lastRead_ at 8, a notification
        // naming 7 still fetches entry 7.
        if (!numbers.isEmpty())
            read(QStringLiteral("\"Номер\" IN (%1)").arg(numbers.join(u',')));
    } catch (const Error&) {
        unknown();
    }
}

void ChangesElsewhere::read(const QString& condition) {
    const std::unique_ptr<ResultReader> reader = connection_.engine().prepare(
        QStringLiteral(
            "SELECT \"Номер\", \"Таблица\", \"Код\", \"Операция\", \"Стало\" FROM Zhurnal WHERE %1 "
            "ORDER BY \"Номер\"")
            .arg(condition));
    RowStore rows(int(reader->fields().size()));
    std::vector<RowStore::Row> read;
    while (reader->addRows(rows, read, int(RowStore::batchRows)))
        ;
    // Something was committed and the journal holds nothing of it: it may
    // have lost a trigger since it was checked.
    if (read.empty() && !journalWhole(connection_.engine())) {
        unknown();
        return;
    }
    // Becoming known is itself a change to report, even when no entry concerns a list.
    bool anyChanged = !known_;
    known_ = true;
    for (const RowStore::Row row : read) {
        const auto text = [&](int column) {
            const Cell cell = rows.cell(row, column);
            return cell ? QString::fromUtf8(cell->data(), qsizetype(cell->size())) : QString();
        };
        const qint64 number = text(0).toLongLong();
        // Named entries can arrive with lower numbers, so the mark only moves up. It moves for
        // skipped entries too.
        lastRead_ = std::max(lastRead_, number);
        // Left out are the program's own entries, tables that no list was restarted for, and
        // entries the list's reading already covers.
        const auto table = tables_.find(text(1));
        if (connection_.engine().insertedHere(number) || table == tables_.end() ||
            number <= table->second.after)
            continue;
        Row& changed = table->second.rows[text(2).toLongLong()];
        if (number <= changed.lastEntry)
            continue;
        changed.lastEntry = number;
        const QString operation = text(3);
        // The first operation is kept and the last overwritten; changes() and rowChange() judge
        // the row by this pair alone.
        if (changed.first.isEmpty())
            changed.first = operation;
        changed.last = operation;
        const QJsonObject values = QJsonDocument::fromJson(text(4).toUtf8()).object();
        // Later entries overwrite only the columns they name: {a:1, b:2} followed by {b:3} leaves
        // a at 1 and b at 3.
        for (auto value = values.begin(); value != values.end(); ++value)
            changed.values.insert(value.key(), value.value());
        anyChanged = true;
    }
    if (anyChanged)
        emit changed();
}

// Each row counts once however many entries it has: three updates make one changed row, and an
// insert followed by an update one added row. A deleted key that is inserted again counts as
// changed. A table never restarted gives zeros and no time.
ListChanges ChangesElsewhere::changes(const QString& table) const {
    ListChanges counted;
    const auto found = tables_.find(table);
    if (found == tables_.end())
        return counted;
    counted.since = found->second.since;
    for (const auto& [key, row] : found->second.rows) {
        const bool added = row.first == u"INSERT";
        const bool deleted = row.last == u"DELETE";
        if (added && !deleted)
            ++counted.added;
        else if (!added && deleted)
            ++counted.deleted;
        else if (!added)
            ++counted.changed;
    }
    return counted;
}

std::optional<RowChange> ChangesElsewhere::rowChange(const QString& table, qint64 key) const {
    const auto found = tables_.find(table);
    if (found == tables_.end())
        return std::nullopt;
    const auto row = found->second.rows.find(key);
    // A row whose first entry is an insert came after the list was read, so there is nothing to
    // tell about it as a shown row, even if it was deleted later.
    if (row == found->second.rows.end() || row->second.first == u"INSERT")
        return std::nullopt;
    if (row->second.last == u"DELETE")
        return RowChange{true, {}};
    return RowChange{false, row->second.values};
}
