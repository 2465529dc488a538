/*
 * Keeps one fixed table of a call's columns and builds expected rows and journal texts from it.
 * The values a test gives are looked up by column name, so their order in the hash does not matter
 * and the table's order decides the result. A name outside the table stops the run before anything
 * is built.
 */
#include "CallColumnsSeen.h"

#include <QtGlobal>

namespace {

// A value given for a column the list does not have is a mistake in the
// test itself, which would otherwise expect the value nowhere.
void checkGiven(const QHash<QString, QString>& given) {
    const QStringList names = seenCallColumnNames();
    for (auto value = given.begin(); value != given.end(); ++value)
        if (!names.contains(value.key()))
            qFatal("a value given for \"%s\", which is no column of a call", qUtf8Printable(value.key()));
}

} // namespace

const std::vector<SeenColumn>& seenCallColumns() {
    static const std::vector<SeenColumn> columns = {
        {QStringLiteral("Номер бригады"), FieldType::Integer, 0},
        {QStringLiteral("Специализация бригады"), FieldType::Text, 50},
        {QStringLiteral("Дата вызова"), FieldType::DateTime, 0},
        {QStringLiteral("Адрес"), FieldType::Text, 100},
        {QStringLiteral("ФИО пациента"), FieldType::Text, 100},
        {QStringLiteral("Дата рождения"), FieldType::Date, 0},
        {QStringLiteral("Пол"), FieldType::Text, 1},
        {QStringLiteral("Действие"), FieldType::Text, 100},
    };
    return columns;
}

QStringList seenCallColumnNames() {
    QStringList names;
    for (const SeenColumn& column : seenCallColumns())
        names << column.name;
    return names;
}

QStringList seenCallValues(const QHash<QString, QString>& given, const QString& empty) {
    checkGiven(given);
    QStringList values;
    // The result has one entry per column: given only «Пол» as «М», the seventh of the eight
    // values is «М» and the others are `empty`.
    for (const SeenColumn& column : seenCallColumns())
        values << given.value(column.name, empty);
    return values;
}

QString seenCallDescribed(const QHash<QString, QString>& given) {
    checkGiven(given);
    QStringList described;
    for (const SeenColumn& column : seenCallColumns()) {
        // Looked up with find, so that a column given as empty text reads «», while one not given
        // reads «пусто».
        const auto value = given.find(column.name);
        described << column.name + QStringLiteral(": ") +
                         (value == given.end() ? QStringLiteral("пусто") : u'«' + *value + u'»');
    }
    return described.join(QStringLiteral("; "));
}
