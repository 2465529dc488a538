#include "db/postgresql/PgBinaryCell.h"

#include "db/postgresql/PgTypes.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace {

// Dates count days and timestamps microseconds from the server's epoch,
// 2000-01-01. A million rows of dates and times are written here, so each is
// written digit by digit: a formatted print or a calendar object per cell
// made a server's start a third slower than reading the server's own text.
constexpr std::int64_t microsecondsADay = 86400LL * 1000000;

template <typename Integer> Integer bigEndian(std::string_view cell) {
    std::make_unsigned_t<Integer> value = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i)
        value = std::make_unsigned_t<Integer>((value << 8) | static_cast<unsigned char>(cell[i]));
    return static_cast<Integer>(value);
}

template <typename Integer> std::string_view number(std::string_view cell, char* room) {
    const auto written = std::to_chars(room, room + binaryTextRoom, bigEndian<Integer>(cell));
    return {room, std::size_t(written.ptr - room)};
}

// A day of the proleptic Gregorian calendar, its year counted as astronomers
// do: 0 is the year 1 before Christ, -1 the year 2 before.
struct Day {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The calendar's days from a count of days, in whole cycles of 400 years
// that start on the 1st of March, so that a leap day ends its year.
Day dayOf(std::int64_t daysFromEpoch) {
    // From 2000-01-01 to 0000-03-01.
    const std::int64_t days = daysFromEpoch + 730425;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = std::uint64_t(days - era * 146097);
    const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const auto month = unsigned(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return {std::int64_t(yearOfEra) + era * 400 + (month <= 2), month,
            unsigned(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1)};
}

char* twoDigits(char* at, unsigned value) {
    at[0] = char('0' + value / 10);
    at[1] = char('0' + value % 10);
    return at + 2;
}

// The date as the server writes it: the year in four digits at least, and
// a year before the first counted from 1 with "BC" after the whole value.
char* dateDigits(char* at, const Day& date) {
    const std::int64_t year = date.year > 0 ? date.year : 1 - date.year;
    if (year < 10000) {
        at = twoDigits(at, unsigned(year / 100));
        at = twoDigits(at, unsigned(year % 100));
    } else {
        at = std::to_chars(at, at + 20, year).ptr;
    }
    *at++ = '-';
    at = twoDigits(at, date.month);
    *at++ = '-';
    return twoDigits(at, date.day);
}

char* beforeChrist(char* at, const Day& date) {
    if (date.year > 0)
        return at;
    for (const char c : {' ', 'B', 'C'})
        *at++ = c;
    return at;
}

// The server's infinite dates and timestamps are its type's lowest and highest values.
template <typename Integer> const char* infinity(Integer value) {
    if (value == std::numeric_limits<Integer>::min())
        return "-infinity";
    if (value == std::numeric_limits<Integer>::max())
        return "infinity";
    return nullptr;
}

std::string_view written(char* room, const char* end) {
    return {room, std::size_t(end - room)};
}

std::string_view dateText(std::string_view cell, char* room) {
    const auto days = bigEndian<std::int32_t>(cell);
    if (const char* endless = infinity(days))
        return endless;
    const Day date = dayOf(days);
    return written(room, beforeChrist(dateDigits(room, date), date));
}

std::string_view timestampText(std::string_view cell, char* room) {
    const auto moment = bigEndian<std::int64_t>(cell);
    if (const char* endless = infinity(moment))
        return endless;
    std::int64_t days = moment / microsecondsADay;
    std::int64_t time = moment % microsecondsADay;
    if (time < 0) {
        time += microsecondsADay;
        --days;
    }
    const Day date = dayOf(days);
    char* at = dateDigits(room, date);
    const auto seconds = unsigned(time / 1000000);
    *at++ = ' ';
    at = twoDigits(at, seconds / 3600);
    *at++ = ':';
    at = twoDigits(at, seconds / 60 % 60);
    *at++ = ':';
    at = twoDigits(at, seconds % 60);
    // A fraction of a second is written to the microsecond, less its trailing zeros.
    if (auto fraction = unsigned(time % 1000000)) {
        *at++ = '.';
        char* const first = at;
        for (unsigned place = 100000; place > 0; place /= 10) {
            *at++ = char('0' + fraction / place);
            fraction %= place;
        }
        while (at[-1] == '0' && at > first)
            --at;
    }
    return written(room, beforeChrist(at, date));
}

} // namespace

bool binaryReadable(unsigned int type) {
    switch (type) {
    case nameType:
    case int8Type:
    case int2Type:
    case int4Type:
    case textType:
    case bpcharType:
    case varcharType:
    case dateType:
    case timestampType:
        return true;
    default:
        return false;
    }
}

std::string_view binaryCellText(unsigned int type, std::string_view cell, char* room) {
    switch (type) {
    case int8Type:
        return number<std::int64_t>(cell, room);
    case int2Type:
        return number<std::int16_t>(cell, room);
    case int4Type:
        return number<std::int32_t>(cell, room);
    case dateType:
        return dateText(cell, room);
    case timestampType:
        return timestampText(cell, room);
    default:
        // A text's binary form is its text.
        return cell;
    }
}
