#include "db/Field.h"

#include "db/Error.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString isoDate = QStringLiteral("yyyy-MM-dd");
const QString isoDateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString shownDate = QStringLiteral("dd.MM.yyyy");
const QString shownDateTime = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QString toQString(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QDate parseShownDate(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    return QDate(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
}

QDateTime parseShownDateTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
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
        const QDateTime moment = QDateTime::fromString(text, isoDateTime);
        return moment.isValid() ? moment.toString(shownDateTime) : text;
    }
    default:
        return text;
    }
}

Value Field::fromText(const QString& text) const {
    if (text.isEmpty())
        return std::nullopt;
    switch (type) {
    case FieldType::Integer: {
        bool ok = false;
        const qlonglong number = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return QByteArray::number(number);
    }
    case FieldType::Date: {
        const QDate date = parseShownDate(text);
        if (!date.isValid())
            throw ConversionError(QStringLiteral("'%1' is not a valid date").arg(text));
        return date.toString(isoDate).toUtf8();
    }
    case FieldType::DateTime: {
        const QDateTime moment = parseShownDateTime(text);
        if (!moment.isValid())
            throw ConversionError(QStringLiteral("'%1' is not a valid date and time").arg(text));
        return moment.toString(isoDateTime).toUtf8();
    }
    case FieldType::Text:
        break;
    }
    return text.toUtf8();
}

bool Field::acceptsCharacter(QChar c) const {
    switch (type) {
    case FieldType::Integer:
        return c.isDigit();
    case FieldType::Date:
        return c.isDigit() || c == u'.';
    case FieldType::DateTime:
        return c.isDigit() || c == u'.' || c == u':' || c == u' ';
    case FieldType::Text:
        break;
    }
    return true;
}

FieldType fieldTypeFromDeclaration(const QString& declaredType) {
    const QString type = declaredType.toUpper();
    if (type.contains(u"INT"))
        return FieldType::Integer;
    if (type.startsWith(u"DATETIME") || type.startsWith(u"TIMESTAMP"))
        return FieldType::DateTime;
    if (type.startsWith(u"DATE"))
        return FieldType::Date;
    return FieldType::Text;
}

int fieldSizeFromDeclaration(const QString& declaredType) {
    static const QRegularExpression size(QStringLiteral(R"(\(\s*(\d+)\s*\))"));
    const auto match = size.match(declaredType);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}
