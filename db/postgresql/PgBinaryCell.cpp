#include "db/postgresql/PgBinaryCell.h"

#include "db/postgresql/PgTypes.h"

#include <QDate>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

// Dates count days and timestamps microseconds from the server's epoch,
// 2000-01-01, which is this Julian day.
constexpr qint64 epochJulianDay = 2451545;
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

// The year as the server writes it: four digits at least, and the years
// before the first as "BC" counted from 1, which Qt's calendar counts from -1.
struct Year {
    int digits;
    bool beforeChrist;
};
Year yearOf(const QDate& date) {
    return date.year() < 0 ? Year{-date.year(), true} : Year{date.year(), false};
}

// The server's infinite dates and timestamps are its type's lowest and highest values.
template <typename Integer> const char* infinity(Integer value) {
    if (value == std::numeric_limits<Integer>::min())
        return "-infinity";
    if (value == std::numeric_limits<Integer>::max())
        return "infinity";
    return nullptr;
}

std::string_view written(char* room, int length) {
    return {room, std::size_t(length)};
}

std::string_view dateText(std::string_view cell, char* room) {
    const auto days = bigEndian<std::int32_t>(cell);
    if (const char* endless = infinity(days))
        return endless;
    const QDate date = QDate::fromJulianDay(epochJulianDay + days);
    const Year year = yearOf(date);
    return written(room, std::snprintf(room, binaryTextRoom, "%04d-%02d-%02d%s", year.digits, date.month(),
                                       date.day(), year.beforeChrist ? " BC" : ""));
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
    const QDate date = QDate::fromJulianDay(epochJulianDay + days);
    const Year year = yearOf(date);
    const auto seconds = int(time / 1000000);
    int length = std::snprintf(room, binaryTextRoom, "%04d-%02d-%02d %02d:%02d:%02d", year.digits,
                               date.month(), date.day(), seconds / 3600, seconds / 60 % 60, seconds % 60);
    // A fraction of a second is written to the microsecond, less its trailing zeros.
    if (const auto fraction = int(time % 1000000)) {
        length += std::snprintf(room + length, binaryTextRoom - std::size_t(length), ".%06d", fraction);
        while (room[length - 1] == '0')
            --length;
    }
    if (year.beforeChrist)
        length += std::snprintf(room + length, binaryTextRoom - std::size_t(length), " BC");
    return written(room, length);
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
