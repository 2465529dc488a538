#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class Connection;

// A journaled table's columns in the table's order, as the journal names them.
QStringList journaledColumns(const QString& table);

// A journaled value as the journal's descriptions show it: «text», or "пусто".
QString journalValueText(const QString& table, const QString& column, const QJsonValue& value);

// One change the database journaled: which row of which table, what it was
// and what it became. "before" is empty for an insert, "after" for a delete.
struct JournalEntry {
    qint64 number = 0;
    QString time; // UTC, "YYYY-MM-DD HH:MM:SS.SSS"
    QString table;
    qint64 key = 0;
    QString operation; // INSERT, UPDATE or DELETE
    QJsonObject before;
    QJsonObject after;
    QString user;   // who wrote it, where the engine knows
    QString client; // from where, where the engine knows
    // An insert of a row the journal saw deleted before: a restore, since a
    // number is never given to another row.
    bool restores = false;

    // The change in words: "Адрес: «ул. Ленина» → «пр. Мира»; Пол: пусто → «М»".
    QString describe() const;
    // "Добавление", "Восстановление", "Изменение" or "Удаление".
    QString operationName() const;
};

// Which entries to show: a period of days (local dates, both ends included)
// and a call number; each is optional.
struct JournalFilter {
    QDate from;
    QDate to;
    std::optional<qint64> callKey;
};

// A restore as the user is asked about it: the question, and the values the
// row must still hold when the restore writes it: what the entry left, or
// the later values the question showed.
struct RestoreQuestion {
    QString text;
    QJsonObject expected;
};

// Reads the change journal and puts rows back from it. Restoring writes the
// table, never the journal: the database journals the restore itself.
class Journal {
public:
    explicit Journal(Connection& connection);

    // Newest first.
    std::vector<JournalEntry> entries(const JournalFilter& filter) const;
    // A deleted row comes back with its own key; a changed row gets back the
    // values it had before the change, written only while the row holds the
    // expected values of those columns. Refused with a message, and nothing
    // changed, when the key is taken again, the row is gone or holds others.
    void restore(const JournalEntry& entry, const QJsonObject& expected);
    // Expecting what the entry left.
    void restore(const JournalEntry& entry);
    // The question to ask before restoring the entry. It names each value the
    // row would get back that its reference list no longer holds, and where a
    // later change stands in the way, the row's values now beside those put
    // back and those lost.
    RestoreQuestion question(const JournalEntry& entry) const;

private:
    Connection& connection_;
};
