#include "db/postgresql/PgJournalStore.h"

#include "db/Error.h"
#include "db/RowWriter.h"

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

// The server keeps a trigger's definition as it understood it, not as the
// script wrote it, so only whether each of the script's triggers is there and
// enabled is compared.
QStringList PgJournalStore::damagedParts(const QString&, const QByteArray& script) {
    static const QRegularExpression trigger(QStringLiteral("CREATE (?:OR REPLACE )?TRIGGER \"([^\"]+)\""));
    QStringList names;
    for (const QRegularExpressionMatch& match : trigger.globalMatch(QString::fromUtf8(script))) {
        const PgResult result = connection_.exec(
            "SELECT 1 FROM pg_trigger WHERE tgname = $1 AND NOT tgisinternal AND tgenabled <> 'D'",
            {match.captured(1).toUtf8()});
        if (PQntuples(result.get()) == 0)
            names << match.captured(1);
    }
    return names;
}

// The journal belongs to roles of the server, and the program's login is
// none of them.
void PgJournalStore::repair(const QString&, const QByteArray&) {
    throw EngineError(QStringLiteral("only the journal's owner may repair it"));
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

void PgJournalStore::insert(const QString& table, const QString& keyColumn, qint64 key,
                            const QJsonObject& values) {
    QStringList marks;
    for (qsizetype number = 1; number <= values.size() + 1; ++number)
        marks << u'$' + QString::number(number);
    connection_.exec(QStringLiteral("INSERT INTO %1 (%2, %3) OVERRIDING SYSTEM VALUE VALUES (%4)")
                         .arg(serverTable(table), quotedColumns(values).join(u", "),
                              RowWriter::quoted(keyColumn), marks.join(u", "))
                         .toUtf8(),
                     parameters(key, values));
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
