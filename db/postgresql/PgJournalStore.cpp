#include "db/postgresql/PgJournalStore.h"

#include "db/Error.h"
#include "db/RowWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <libpq-fe.h>

namespace {

// The program's SQL names the tables without quotes, so the server knows them in lower case.
QString serverTable(const QString& table) {
    return RowWriter::quoted(table.toLower());
}

// A journaled value as text, which the server reads as its column's type.
Value parameter(const QJsonValue& value) {
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == double(qint64(number)) ? QByteArray::number(qint64(number))
                                                : QByteArray::number(number, 'g', 17);
    }
    if (value.isString())
        return value.toString().toUtf8();
    return std::nullopt;
}

// The values as parameters $1..$n in the order of the object's keys, the key last as $n+1.
std::vector<Value> parameters(qint64 key, const QJsonObject& values) {
    std::vector<Value> parameters;
    for (const QJsonValue& value : values)
        parameters.push_back(parameter(value));
    parameters.push_back(QByteArray::number(key));
    return parameters;
}

} // namespace

PgJournalStore::PgJournalStore(PgConnection& connection)
    : connection_(connection) {}

QString PgJournalStore::engineName() const {
    return QStringLiteral("postgresql");
}

bool PgJournalStore::hasTable(const QString& table) {
    return !PQgetisnull(connection_.exec("SELECT to_regclass($1)", {table.toLower().toUtf8()}).get(), 0, 0);
}

void PgJournalStore::createTable(const QString& table, const QString& locked, const QByteArray& script) {
    connection_.begin();
    try {
        connection_.exec(
            QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(serverTable(locked)).toUtf8());
        if (!hasTable(table))
            connection_.run(script);
        connection_.exec("COMMIT");
    } catch (...) {
        connection_.rollBack();
        throw;
    }
}

namespace {

// Each function of the script, as the server keeps it: its body word for
// word, whether it runs with its owner's rights, and the settings it runs with.
void addScriptFunctions(const QString& script, QJsonArray& parts) {
    static const QRegularExpression function(
        QStringLiteral(R"(CREATE (?:OR REPLACE )?FUNCTION (\w+)(\([^)]*\))(.*?)\bAS \$\$(.*?)\$\$)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression setting(QStringLiteral(R"(\bSET (\w+) = ([^\n]+?)\s*$)"));
    for (const QRegularExpressionMatch& match : function.globalMatch(script)) {
        const QString attributes = match.captured(3);
        const QRegularExpressionMatch set = setting.match(attributes);
        parts.append(QJsonObject{
            {QStringLiteral("kind"), QStringLiteral("function")},
            {QStringLiteral("part"), match.captured(1) + match.captured(2)},
            {QStringLiteral("name"), match.captured(1)},
            {QStringLiteral("body"), match.captured(4)},
            {QStringLiteral("definer"), attributes.contains(QStringLiteral("SECURITY DEFINER"))},
            {QStringLiteral("settings"),
             set.hasMatch() ? QJsonArray{set.captured(1) + u'=' + set.captured(2)} : QJsonArray()},
        });
    }
}

// Each trigger of the script, as the server keeps it: its table, its
// function and arguments (each ending with a zero byte), and when it fires,
// in the server's bits.
void addScriptTriggers(const QString& script, QJsonArray& parts) {
    static const QRegularExpression trigger(
        QStringLiteral(R"re(CREATE (?:OR REPLACE )?TRIGGER "([^"]+)" (BEFORE|AFTER) ([A-Z ]+?) ON (\w+)\s+)re"
                       R"re(FOR EACH (ROW|STATEMENT) EXECUTE FUNCTION (\w+)\(([^)]*)\))re"));
    static const QRegularExpression argument(QStringLiteral("'([^']*)'"));
    // The server's bits of pg_trigger.tgtype.
    constexpr int row = 1, before = 2;
    const std::pair<const char*, int> events[] = {
        {"INSERT", 4}, {"DELETE", 8}, {"UPDATE", 16}, {"TRUNCATE", 32}};
    for (const QRegularExpressionMatch& match : trigger.globalMatch(script)) {
        int type = (match.captured(2) == u"BEFORE" ? before : 0) | (match.captured(5) == u"ROW" ? row : 0);
        for (const QString& event : match.captured(3).split(QStringLiteral(" OR ")))
            for (const auto& [word, bit] : events)
                if (event == QLatin1String(word))
                    type |= bit;
        QByteArray arguments;
        int arity = 0;
        for (const QRegularExpressionMatch& value : argument.globalMatch(match.captured(7))) {
            arguments += value.captured(1).toUtf8() + '\0';
            ++arity;
        }
        parts.append(QJsonObject{
            {QStringLiteral("kind"), QStringLiteral("trigger")},
            {QStringLiteral("part"), match.captured(1)},
            {QStringLiteral("name"), match.captured(1)},
            {QStringLiteral("table"), match.captured(4).toLower()},
            {QStringLiteral("function"), match.captured(6)},
            {QStringLiteral("arity"), arity},
            {QStringLiteral("arguments"), QString::fromLatin1(arguments.toHex())},
            {QStringLiteral("type"), type},
        });
    }
}

} // namespace

// The server keeps a trigger's definition as it understood it, not as the
// script wrote it, so each part is compared by what the server keeps of it:
// each function of the script by its body, rights and settings, and each
// trigger by its table, function, arguments and events, and whether it is
// enabled. Every part is asked about in one statement: the check runs at
// every open of every connection.
QStringList PgJournalStore::damagedParts(const QString&, const QByteArray& script) {
    const QString text = QString::fromUtf8(script);
    QJsonArray parts;
    addScriptFunctions(text, parts);
    addScriptTriggers(text, parts);
    const PgResult result = connection_.exec(
        "SELECT part->>'part' FROM jsonb_array_elements($1::jsonb) WITH ORDINALITY AS parts(part, at) "
        "WHERE NOT CASE part->>'kind' "
        "WHEN 'function' THEN EXISTS (SELECT 1 FROM pg_proc WHERE pronamespace = 'public'::regnamespace "
        "AND proname = part->>'name' AND prosrc = part->>'body' AND prosecdef = (part->>'definer')::boolean "
        "AND proconfig IS NOT DISTINCT FROM (SELECT array_agg(setting) FROM "
        "jsonb_array_elements_text(part->'settings') AS setting)) "
        "ELSE EXISTS (SELECT 1 FROM pg_trigger t JOIN pg_proc p ON p.oid = t.tgfoid WHERE t.tgname = "
        "part->>'name' AND NOT t.tgisinternal AND t.tgenabled <> 'D' AND t.tgrelid = to_regclass('public.' "
        "|| quote_ident(part->>'table')) AND p.pronamespace = 'public'::regnamespace AND p.proname = "
        "part->>'function' AND t.tgnargs = (part->>'arity')::integer AND t.tgargs = "
        "decode(part->>'arguments', "
        "'hex') AND t.tgtype = (part->>'type')::integer) END "
        "ORDER BY at",
        {QJsonDocument(parts).toJson(QJsonDocument::Compact)});
    QStringList names;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        names << QString::fromUtf8(PQgetvalue(result.get(), row, 0));
    return names;
}

// The journal belongs to roles of the server, and the program's login is
// none of them.
void PgJournalStore::repair(const QString&, const QByteArray&) {
    throw RepairReservedToOwner();
}

QString PgJournalStore::timeText(const QString& column) const {
    return QStringLiteral("to_char(%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS')")
        .arg(RowWriter::quoted(column));
}

QString PgJournalStore::moment(const QString& parameter) const {
    return QStringLiteral("(:%1::timestamp AT TIME ZONE 'UTC')").arg(parameter);
}

void PgJournalStore::transaction(const std::function<void()>& work) {
    connection_.begin();
    try {
        work();
        connection_.exec("COMMIT");
    } catch (...) {
        connection_.rollBack();
        throw;
    }
}

bool PgJournalStore::rowExists(const QString& table, const QString& keyColumn, qint64 key) {
    const PgResult result = connection_.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = $1 FOR UPDATE")
                                                 .arg(serverTable(table), RowWriter::quoted(keyColumn))
                                                 .toUtf8(),
                                             {QByteArray::number(key)});
    return PQntuples(result.get()) != 0;
}

bool PgJournalStore::listHolds(const QString& table, const QString& column, const QString& value) {
    const PgResult result =
        connection_.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = $1 LIMIT 1 FOR KEY SHARE")
                             .arg(serverTable(table), RowWriter::quoted(column))
                             .toUtf8(),
                         {value.toUtf8()});
    return PQntuples(result.get()) != 0;
}

// The staff may not write a key, so the journal's owner's function puts the
// row back from the entry, once it has checked that the entry is a deletion
// and that no row holds the key.
void PgJournalStore::restoreDeleted(const QString&, const QString&, qint64, const QJsonObject&,
                                    qint64 deletion) {
    connection_.exec("SELECT zhurnal_restore($1)", {QByteArray::number(deletion)});
}

// Each value as the server's text of it, which it reads back as the column's type.
QJsonObject PgJournalStore::current(const QString& table, const QString& keyColumn, qint64 key,
                                    const QStringList& columns) {
    QStringList texts;
    for (const QString& column : columns)
        texts << RowWriter::quoted(column) + QStringLiteral("::text");
    const PgResult result =
        connection_.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1")
                             .arg(texts.join(u", "), serverTable(table), RowWriter::quoted(keyColumn))
                             .toUtf8(),
                         {QByteArray::number(key)});
    QJsonObject values;
    if (PQntuples(result.get()) == 0)
        return values;
    for (int column = 0; column < columns.size(); ++column)
        values.insert(columns[column],
                      PQgetisnull(result.get(), 0, column)
                          ? QJsonValue(QJsonValue::Null)
                          : QJsonValue(QString::fromUtf8(PQgetvalue(result.get(), 0, column))));
    return values;
}

bool PgJournalStore::update(const QString& table, const QString& keyColumn, qint64 key,
                            const QJsonObject& values, const QJsonObject& expected) {
    std::vector<Value> bound = parameters(key, values);
    QStringList assignments;
    for (const QString& column : quotedColumns(values))
        assignments << column + QStringLiteral(" = $") + QString::number(assignments.size() + 1);
    QString held;
    for (auto column = expected.begin(); column != expected.end(); ++column) {
        bound.push_back(parameter(column.value()));
        held += QStringLiteral(" AND %1 IS NOT DISTINCT FROM $%2")
                    .arg(RowWriter::quoted(column.key()), QString::number(bound.size()));
    }
    const PgResult result =
        connection_.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4%5")
                             .arg(serverTable(table), assignments.join(u", "), RowWriter::quoted(keyColumn),
                                  QString::number(assignments.size() + 1), held)
                             .toUtf8(),
                         bound);
    return QByteArray(PQcmdTuples(result.get())) != "0";
}
