/*
 * Translates what is typed in the find line into a row condition, its description in words and an
 * error for a date not understood. findCondition tries the text as a call number first, then as
 * plain text, and adds the date bounds in either case. It only looks up columns in the query and
 * leaves the narrowing to the caller.
 */
#include "register/FindLine.h"

#include "db/Query.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString numberColumn = QStringLiteral("Код");
const QString dateColumn = QStringLiteral("Дата вызова");

QString boundError(const QString& typed) {
    return QStringLiteral("Дата «%1» не понята: нужна дата ДД.ММ.ГГГГ или ДД.ММ.ГГГГ ЧЧ:ММ").arg(typed);
}

// «№ » before its number is typed narrows nothing yet.
bool isNumberSign(const QString& text) {
    const QString sign = text.trimmed();
    return sign == u"№";
}

} // namespace

std::optional<QString> soughtNumber(const QString& text) {
    // Anchored at both ends, so «N 2153» is a number while «N 2153а» stays ordinary text.
    static const QRegularExpression number(QStringLiteral("^\\s*[№N]\\s*(\\d+)\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Zeros go from the front while more than one digit is left: «0021» gives «21», and «000»
    // gives «0» and not an empty text.
    QString digits = match.captured(1);
    // The register stores numbers without leading zeros.
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    return digits;
}

std::optional<QByteArray> storedDateBound(const QString& typed) {
    // Collapses inner runs of spaces too, so a date and a time typed two spaces apart still fit
    // the single space of the pattern below.
    const QString text = typed.simplified();
    // The pattern must fit the whole text, so a date with a time fails here and is tried next.
    // «03.04.2021» becomes 2021-04-03, and «03.04.2021 9:30» or «09:30» is left to the second
    // pattern.
    const QDate date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (date.isValid())
        return date.toString(Qt::ISODate).toLatin1();
    const QDateTime moment = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy hh:mm"));
    if (moment.isValid())
        return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm")).toLatin1();
    return std::nullopt;
}

FindCondition findCondition(const Query& query, const FindRequest& request) {
    FindCondition found;
    QStringList said;
    // When the query has no number column, the text falls through to the next branch and is sought
    // as it was typed.
    if (const std::optional<QString> number = soughtNumber(request.text);
        number && query.findField(numberColumn)) {
        found.rows.text = *number;
        found.rows.column = query.findField(numberColumn)->index;
        found.rows.whole = true;
        said << QStringLiteral("вызов № %1").arg(*number);
    } else if (!request.text.isEmpty() && !isNumberSign(request.text)) {
        found.rows.text = request.text;
        // A name the query does not hold is treated like no choice: the column becomes -1 and the
        // description says any column.
        const Field* column = request.column.isEmpty() ? nullptr : query.findField(request.column);
        found.rows.column = column ? column->index : -1;
        said << (column ? QStringLiteral("«%1» в столбце «%2»").arg(request.text, column->name)
                        : QStringLiteral("«%1» в любом столбце").arg(request.text));
    }
    if (const Field* dates = query.findField(dateColumn)) {
        // Fills one bound. A blank box leaves it empty without an error, and a bad date leaves it
        // empty with one; the range column is set only by a date that was understood.
        const auto bound = [&](const QString& typed, QByteArray& into, const QString& word) {
            if (typed.trimmed().isEmpty())
                return;
            if (const std::optional<QByteArray> stored = storedDateBound(typed)) {
                into = *stored;
                found.rows.rangeColumn = dates->index;
                said << QStringLiteral("%1 %2").arg(word, typed.simplified());
            } else if (found.error.isEmpty()) {
                // Only the first bad date is named: with both wrong, the note speaks of the lower
                // bound.
                found.error = boundError(typed.simplified());
            }
        };
        bound(request.from, found.rows.from, QStringLiteral("дата вызова с"));
        // Runs after the lower bound is filled, since the wording depends on it: two dates read
        // «дата вызова с 01.02.2024, по 05.02.2024», an upper one alone «дата вызова по
        // 05.02.2024».
        bound(request.to, found.rows.to,
              found.rows.from.isEmpty() ? QStringLiteral("дата вызова по") : QStringLiteral("по"));
    }
    if (!said.isEmpty())
        found.description = QStringLiteral("найдены ") + said.join(QStringLiteral(", "));
    return found;
}
