/*
 * Turns journal entries into the strings their view, print and CSV output share. The constructor
 * formats each cell once and keeps the UTF-8 text, so text() can hand out views that last as long
 * as the report. selection() words the filter for a heading, and journalFilter builds that filter
 * from what the user entered.
 */
#include "reports/JournalReport.h"

#include "db/Error.h"

#include <QStringList>

const QString JournalReport::title = QStringLiteral("Журнал изменений");

namespace {

QString tableName(const QString& table) {
    if (table == u"Vse")
        return QStringLiteral("Вызовы");
    if (table == u"Specializaciy")
        return QStringLiteral("Специализации бригад");
    if (table == u"Deistviy")
        return QStringLiteral("Действия бригад");
    // A table without a Russian name here is shown under its stored name.
    return table;
}

// The journal keeps UTC; the user reads the clock on the wall.
QString localTime(const QString& utc) {
    QDateTime time = QDateTime::fromString(utc, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!time.isValid())
        return utc;
    // Parsing yields a local time; this relabels the same digits as UTC without shifting them, and
    // toLocalTime then shifts them. At UTC+3, 09:00 becomes 12:00.
    time.setTimeSpec(Qt::UTC);
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString shownDate(QDate date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

QString JournalReport::heading(int column) {
    // The order must match the Column enum, which indexes this array unchecked.
    static const QString headings[] = {QStringLiteral("Время"),        QStringLiteral("Таблица"),
                                       QStringLiteral("Код"),          QStringLiteral("Операция"),
                                       QStringLiteral("Изменения"),    QStringLiteral("Пользователь"),
                                       QStringLiteral("Адрес клиента")};
    return headings[column];
}

JournalReport::JournalReport(std::vector<JournalEntry> entries, const JournalFilter& filter,
                             const QDateTime& madeAt)
    : entries_(std::move(entries))
    , filter_(filter)
    , madeAt_(madeAt) {
    texts_.reserve(entries_.size());
    // Each row gets seven strings in Column order, even when user and client stay hidden. One
    // entry with either of them raises columnCount_ from 5 to 7 for the whole report.
    for (const JournalEntry& entry : entries_) {
        texts_.push_back({localTime(entry.time).toStdString(), tableName(entry.table).toStdString(),
                          std::to_string(entry.key), entry.operationName().toStdString(),
                          entry.describe().toStdString(), entry.user.toStdString(),
                          entry.client.toStdString()});
        if (!entry.user.isEmpty() || !entry.client.isEmpty())
            columnCount_ = Client + 1;
    }
}

QString JournalReport::selection() const {
    QStringList parts;
    if (filter_.from.isValid())
        parts << QStringLiteral("с ") + shownDate(filter_.from);
    if (filter_.to.isValid())
        parts << QStringLiteral("по ") + shownDate(filter_.to);
    if (filter_.callKey)
        parts << QStringLiteral("вызов № %1").arg(*filter_.callKey);
    return parts.isEmpty() ? QStringLiteral("все записи") : parts.join(QStringLiteral(", "));
}

JournalFilter journalFilter(QDate from, QDate to, const QString& callNumber) {
    JournalFilter filter;
    filter.from = from;
    filter.to = to;
    const QString number = callNumber.trimmed();
    if (!number.isEmpty()) {
        bool ok = false;
        // toLongLong gives 0 on failure, so ok is needed to tell bad text apart. " 15 " filters by
        // call 15; "12a", "0" and "-3" throw.
        filter.callKey = number.toLongLong(&ok);
        if (!ok || *filter.callKey <= 0)
            throw ConversionError(QStringLiteral("«%1» не номер вызова: впишите число").arg(number));
    }
    return filter;
}
