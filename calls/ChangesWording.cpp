/*
 * Composes the Russian sentences that tell a user what other workstations did to the data shown.
 * changesLine sums up a whole list from its counters, and rowChangeText describes a single row by
 * setting the list's values beside the journal's. Both only build strings from what they are
 * handed. The column order and the look of journaled values come from the journal code, and the
 * opening words of a row's text come from the conflict wording, so the same event reads alike in
 * each place.
 */
#include "calls/ChangesWording.h"

#include "calls/ConflictWording.h"
#include "calls/Journal.h"

#include <QStringList>

namespace {
const QString calls = QStringLiteral("Vse");
} // namespace

QString countOf(int count, const QString& one, const QString& few, const QString& many) {
    // Russian picks the noun by the last two digits: 1 and 21 take one, 3 and 22 take few, 0, 5
    // and 11 to 14 take many. The remainder by 100 is what keeps 111 from reading like 101.
    const int tens = count % 100;
    const int units = count % 10;
    const QString& noun = units == 1 && tens != 11                               ? one
                          : units >= 2 && units <= 4 && (tens < 12 || tens > 14) ? few
                                                                                 : many;
    return QStringLiteral("%1 %2").arg(count).arg(noun);
}

// An unreadable journal is reported before the counts are looked at, so empty counters are not
// mistaken for "nothing changed".
QString changesLine(const QString& table, const ListChanges& changes, bool known) {
    if (!known)
        return QStringLiteral("Журнал изменений недоступен или повреждён: программа не может знать, что "
                              "изменили на других рабочих местах");
    if (!changes.any())
        return {};
    // The first count names what is counted, the others only count it.
    QStringList counts;
    // Zero counts are skipped, so the noun goes to the first count that is not zero: 0 added, 1
    // changed and 2 deleted give "изменено 1 вызов, удалено 2".
    const auto add = [&](const char16_t* done, int count) {
        if (count == 0)
            return;
        const QString counted =
            !counts.isEmpty() ? QString::number(count)
            : table == calls
                ? countOf(count, QStringLiteral("вызов"), QStringLiteral("вызова"), QStringLiteral("вызовов"))
                : countOf(count, QStringLiteral("запись"), QStringLiteral("записи"),
                          QStringLiteral("записей"));
        counts << QString::fromUtf16(done) + u' ' + counted;
    };
    add(u"добавлено", changes.added);
    add(u"изменено", changes.changed);
    add(u"удалено", changes.deleted);
    const QString shows = table == calls ? QStringLiteral("нажмите «Поиск», чтобы увидеть их")
                                         : QStringLiteral("список покажет их после перезапуска программы");
    // The three values go into one arg call, which fills the markers in a single pass; chained
    // calls would also search the text already inserted.
    return QStringLiteral("С %1 на других рабочих местах: %2 — %3")
        .arg(changes.since.toString(QStringLiteral("HH:mm")), counts.join(QStringLiteral(", ")), shows);
}

QString rowChangeText(const QString& table, const RowChange& change,
                      const std::function<QString(const QString& column)>& listValue) {
    if (change.deleted)
        return deletedElsewhereText();
    QStringList columns;
    // Walking the table's columns rather than the change's values keeps the table's order; a
    // changed column the table does not describe is not listed.
    for (const QString& column : journaledColumns(table)) {
        if (!change.values.contains(column))
            continue;
        const QString value = listValue(column);
        const QString here = value.isEmpty() ? QStringLiteral("пусто") : QStringLiteral("«%1»").arg(value);
        const QString there = journalValueText(table, column, change.values.value(column));
        // The two sides are compared as the user would read them, quotes included. A column whose
        // texts agree is left out, for instance when the list has no value and the journal holds
        // null: both read "пусто".
        if (here != there)
            columns << QStringLiteral("%1: здесь %2, там %3").arg(column, here, there);
    }
    // With no visible difference left, the bare sentence still says that the row was changed.
    if (columns.isEmpty())
        return changedElsewhereText();
    return changedElsewhereText() + QStringLiteral(": ") + columns.join(QStringLiteral("; "));
}
