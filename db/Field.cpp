/*
 * Converts column values between the text the database stores and the text a user sees and types,
 * and derives a column's type and size from its declaration. A field's type steers display,
 * conversion and the filter on typed characters. Typed dates are parsed and rewritten in the
 * stored form, so 5.1.2025 becomes 2025-01-05, while a stored date that does not parse is shown
 * unchanged. A separate formatter rearranges stored dates byte by byte in the caller's buffer,
 * without building strings.
 */
#include "db/Field.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <optional>

namespace {

// Dates and times are wall-clock values: no time zone or daylight-saving
// rule takes part in reading, checking or showing them, so they are kept as
// a date and a time of day, never as a moment.
const QString isoDate = QStringLiteral("yyyy-MM-dd");
const QString isoTime = QStringLiteral("HH:mm:ss");
const QString shownDate = QStringLiteral("dd.MM.yyyy");

QString toQString(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

struct WallClock {
    QDate date;
    QTime time;
};

// A typed date, day first with ".", "/" or "-" between its parts
// (15.12.2025), or year first as the database keeps it (2025-12-15); a
// time of day may follow after a space, with or without seconds.
std::optional<WallClock> parseTyped(const QString& text, bool withTime) {
    // Groups 1 to 4 hold the day-first form, 5 to 7 the year-first form and 8 to 10 the time. The
    // \2 demands the same separator twice, so 15.12/2025 is refused.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(?:(\d{1,2})([./-])(\d{1,2})\2(\d{4})|(\d{4})-(\d{1,2})-(\d{1,2}))(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const auto match = pattern.match(text);
    // A time typed into a plain date field is refused rather than silently dropped.
    if (!match.hasMatch() || (!withTime && match.hasCaptured(8)))
        return std::nullopt;
    const bool dayFirst = match.hasCaptured(1);
    const QDate date =
        dayFirst ? QDate(match.captured(4).toInt(), match.captured(3).toInt(), match.captured(1).toInt())
                 : QDate(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    // Groups that did not take part read as 0, so a date alone means midnight and 8:30 means
    // 08:30:00.
    const QTime time(match.captured(8).toInt(), match.captured(9).toInt(), match.captured(10).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return WallClock{date, time};
}

} // namespace

QString Field::displayText(const Cell& stored) const {
    if (!stored)
        return {};
    const QString text = toQString(*stored);
    switch (type) {
    case FieldType::Date: {
        const QDate date = QDate::fromString(text, isoDate);
        return date.isValid() ? date.toString(shownDate) : text;
    }
    case FieldType::DateTime: {
        const QDate date = QDate::fromString(text.left(10), isoDate);
        const QTime time = QTime::fromString(text.mid(11), isoTime);
        // The size test comes first because at(10) needs a text that long; 19 is 10 for the date,
        // a blank and 8 for the time.
        if (text.size() != 19 || text.at(10) != u' ' || !date.isValid() || !time.isValid())
            return text;
        return date.toString(shownDate) + u' ' + time.toString(isoTime);
    }
    default:
        return text;
    }
}

std::optional<Value> Field::fromText(const QString& text) const {
    // This is a successful conversion to NULL, unlike nullopt, which refuses the text.
    if (text.isEmpty())
        return Value();
    switch (type) {
    case FieldType::Integer: {
        bool ok = false;
        const qlonglong number = text.trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Writing the parsed number back drops blanks, a plus sign and leading zeros: " +007 " is
        // stored as 7. Numbers beyond 64 bits were refused above.
        return QByteArray::number(number);
    }
    case FieldType::Date: {
        const std::optional<WallClock> typed = parseTyped(text, false);
        if (!typed)
            return std::nullopt;
        return typed->date.toString(isoDate).toUtf8();
    }
    case FieldType::DateTime: {
        const std::optional<WallClock> typed = parseTyped(text, true);
        if (!typed)
            return std::nullopt;
        return (typed->date.toString(isoDate) + u' ' + typed->time.toString(isoTime)).toUtf8();
    }
    case FieldType::Text:
        break;
    }
    return text.toUtf8();
}

static bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Every character that can be part of a value of the type: a sign for a
// number, the separators of the date forms that fromText reads, blanks.
bool Field::acceptsCharacter(QChar c) const {
    switch (type) {
    case FieldType::Integer:
        return isDigit(c) || c == u'-' || c == u'+' || c == u' ';
    case FieldType::Date:
        return isDigit(c) || c == u'.' || c == u'/' || c == u'-' || c == u' ';
    case FieldType::DateTime:
        return isDigit(c) || c == u'.' || c == u'/' || c == u'-' || c == u':' || c == u' ';
    case FieldType::Text:
        break;
    }
    return true;
}

int characterCount(QStringView text) {
    int count = 0;
    // A character outside the BMP takes two QChars, a high and a low surrogate; skipping the low
    // one counts the pair once.
    for (const QChar c : text)
        count += c.isLowSurrogate() ? 0 : 1;
    return count;
}

FieldType fieldTypeFromDeclaration(const QString& declaredType) {
    const QString type = declaredType.toUpper();
    if (type.contains(u"INT"))
        return FieldType::Integer;
    // DATETIME must be tested before DATE, which is its prefix and would lose the time.
    if (type.startsWith(u"DATETIME") || type.startsWith(u"TIMESTAMP"))
        return FieldType::DateTime;
    if (type.startsWith(u"DATE"))
        return FieldType::Date;
    return FieldType::Text;
}

int fieldSizeFromDeclaration(const QString& declaredType) {
    static const QRegularExpression size(QStringLiteral(R"(\(\s*(\d+)\s*\))"));
    const auto match = size.match(declaredType);
    // VARCHAR(40) gives 40; DECIMAL(10,2) does not match the pattern and gives 0, as does a
    // declaration without a size.
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Checks only the shape, not the calendar: 2025-13-45 comes out as 45.13.2025, where displayText
// leaves it as stored. The result points into room or, when unchanged, into stored, so it must not
// outlive either.
std::string_view shownDateText(std::string_view stored, bool withTime, std::size_t timeLength, char* room) {
    const auto digits = [&](std::initializer_list<std::size_t> positions) {
        return std::all_of(positions.begin(), positions.end(),
                           [&](std::size_t at) { return stored[at] >= '0' && stored[at] <= '9'; });
    };
    const std::size_t size = withTime ? 19 : 10;
    // The size is compared first because the digit checks index without a bounds test.
    if (stored.size() != size || stored[4] != '-' || stored[7] != '-' || !digits({0, 1, 2, 3, 5, 6, 8, 9}))
        return stored;
    if (withTime && (stored[10] != ' ' || stored[13] != ':' || !digits({11, 12, 14, 15})))
        return stored;
    // Seconds are checked only when they will be shown.
    if (withTime && timeLength > 5 && (stored[16] != ':' || !digits({17, 18})))
        return stored;
    char* out = room;
    const auto put = [&out](std::string_view part) { out = std::copy(part.begin(), part.end(), out); };
    put(stored.substr(8, 2));
    put(".");
    put(stored.substr(5, 2));
    put(".");
    put(stored.substr(0, 4));
    if (withTime) {
        put(" ");
        // With timeLength 5, 2025-12-15 08:30:00 becomes 15.12.2025 08:30.
        put(stored.substr(11, timeLength));
    }
    return {room, std::size_t(out - room)};
}
