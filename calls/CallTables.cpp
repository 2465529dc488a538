/*
 * Turns the JSON description built into the program into tables, columns, a layout version and a
 * letter map, and answers lookups from them. Whichever accessor is called first has the
 * description parsed into one static object; later calls share it and nothing alters it, so the
 * references and pointers handed out stay usable while the program runs.
 */
#include "calls/CallTables.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace {

struct Description {
    std::vector<CallTable> tables;
    int version = 0;
    QHash<QChar, QChar> fold;
};

// A missing report object, a missing name and an unknown name all end as left.
Qt::Alignment alignment(const QJsonValue& report) {
    const QString named = report[u"align"].toString();
    if (named == u"right")
        return Qt::AlignRight;
    if (named == u"center")
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

FieldType fieldType(const QString& named) {
    if (named == u"integer")
        return FieldType::Integer;
    if (named == u"date")
        return FieldType::Date;
    if (named == u"datetime")
        return FieldType::DateTime;
    return FieldType::Text;
}

CallColumn column(const QJsonObject& described) {
    CallColumn column;
    column.name = described[u"name"].toString();
    column.type = fieldType(described[u"type"].toString());
    // A column that gives no version counts as present since version 1.
    column.since = described[u"since"].toInt(1);
    column.reportWidth = described[u"report"][u"width"].toDouble();
    column.reportAlignment = alignment(described[u"report"]);
    column.tally = described[u"tally"].toString();
    const QJsonValue list = described[u"list"];
    // A column without a list gets three empty strings here, and the empty table name is what
    // marks it as having none.
    column.list = {list[u"table"].toString(), list[u"column"].toString(), list[u"named"].toString()};
    return column;
}

Description read() {
    QFile file(QStringLiteral(":/calls/calls.json"));
    // The description is built into the program; without it nothing of the
    // calls could be named, so a build that lost it fails at once.
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error("the calls' description is missing from the program");
    const QJsonObject described = QJsonDocument::fromJson(file.readAll()).object();
    Description description;
    description.version = described[u"version"].toInt();
    for (const QJsonValue table : described[u"tables"].toArray()) {
        CallTable made;
        made.name = table[u"name"].toString();
        made.key = table[u"key"].toString();
        made.keyReportWidth = table[u"keyReport"][u"width"].toDouble();
        made.keyReportAlignment = alignment(table[u"keyReport"]);
        for (const QJsonValue each : table[u"columns"].toArray())
            made.columns.push_back(column(each.toObject()));
        description.tables.push_back(std::move(made));
    }
    const QString capitals = described[u"fold"][u"capitals"].toString();
    const QString small = described[u"fold"][u"small"].toString();
    // The two strings pair by position: capitals "АБ" with small "аб" map А to а and Б to б. The
    // small string must therefore be at least as long as the capitals.
    for (qsizetype at = 0; at < capitals.size(); ++at)
        description.fold.insert(capitals[at], small[at]);
    return description;
}

const Description& description() {
    static const Description described = read();
    return described;
}

} // namespace

const std::vector<CallTable>& callTables() {
    return description().tables;
}

// Position decides, not the name: the calls' table must stay first in the description, which must
// hold at least one table.
const CallTable& callsTable() {
    return description().tables.front();
}

const CallTable* callTable(const QString& name) {
    for (const CallTable& table : description().tables)
        if (table.name == name)
            return &table;
    return nullptr;
}

int callLayoutVersion() {
    return description().version;
}

QString searchFold(const QString& text) {
    const QHash<QChar, QChar>& fold = description().fold;
    QString folded = text;
    // One character replaces one character, so the length and every position stay those of the
    // given text. A character the map lacks falls back to itself.
    for (QChar& c : folded)
        c = fold.value(c, c);
    return folded;
}
