#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

class Connection;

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

    // The change in words: "Адрес: «ул. Ленина» → «пр. Мира»; Пол: пусто → «М»".
    QString describe() const;
    // "Добавление", "Изменение" or "Удаление".
    QString operationName() const;
};

// Which entries to show: a period of days (local dates, both ends included)
// and a call number; each is optional.
struct JournalFilter {
    QDate from;
    QDate to;
    std::optional<qint64> callKey;
};

// Reads the change journal and puts rows back from it. Restoring writes the
// table, never the journal: the database journals the restore itself.
class Journal {
public:
    explicit Journal(Connection& connection);

    // Newest first.
    std::vector<JournalEntry> entries(const JournalFilter& filter) const;
    // A deleted row comes back with its own key; a changed row gets back the
    // values it had before the change. Refused with a message, and nothing
    // changed, when the key is taken again, the row is gone, or a reference
    // list no longer holds a value the row names.
    void restore(const JournalEntry& entry);
    // The question to ask before restoring the entry.
    static QString confirmation(const JournalEntry& entry);

private:
    Connection& connection_;
};
