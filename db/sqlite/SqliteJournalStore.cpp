#include "db/sqlite/SqliteJournalStore.h"

#include "db/RowWriter.h"
#include "db/sqlite/SqliteTransaction.h"
#include "db/sqlite/Statement.h"
#include "db/sqlite/StatementCache.h"

#include <QStringList>
#include <sqlite3.h>

namespace {

// Binds a journaled value as the type it was stored with.
void bindJson(Statement& statement, int index, const QJsonValue& value) {
    sqlite3_stmt* raw = statement.get();
    int result;
    if (value.isObject()) {
        const QByteArray bytes = QByteArray::fromHex(value.toObject().value(u"blob").toString().toLatin1());
        result = sqlite3_bind_blob(raw, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        result = number == double(qint64(number)) ? sqlite3_bind_int64(raw, index, qint64(number))
                                                  : sqlite3_bind_double(raw, index, number);
    } else if (value.isString()) {
        const QByteArray text = value.toString().toUtf8();
        result = sqlite3_bind_text(raw, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    } else {
        result = sqlite3_bind_null(raw, index);
    }
    if (result != SQLITE_OK)
        statement.fail();
}

} // namespace

SqliteJournalStore::SqliteJournalStore(StatementCache& statements)
    : statements_(statements) {}

QString SqliteJournalStore::timeText() const {
    return QStringLiteral("\"Время\"");
}

QString SqliteJournalStore::moment(const QString& parameter) const {
    return u':' + parameter;
}

void SqliteJournalStore::transaction(const std::function<void()>& work) {
    SqliteTransaction transaction(statements_);
    work();
    transaction.commit();
}

bool SqliteJournalStore::rowExists(const QString& table, qint64 key) {
    Statement statement(statements_.database(),
                        QStringLiteral("SELECT 1 FROM %1 WHERE \"Код\" = ?").arg(RowWriter::quoted(table)));
    statement.bind(1, QByteArray::number(key), FieldType::Integer);
    return statement.step();
}

bool SqliteJournalStore::listHolds(const QString& table, const QString& column, const QString& value) {
    Statement statement(statements_.database(),
                        QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                            .arg(RowWriter::quoted(table), RowWriter::quoted(column)));
    statement.bind(1, value.toUtf8(), FieldType::Text);
    return statement.step();
}

void SqliteJournalStore::insert(const QString& table, qint64 key, const QJsonObject& values) {
    write(QStringLiteral("INSERT INTO %1 (%2, \"Код\") VALUES (%3)")
              .arg(RowWriter::quoted(table), quotedColumns(values).join(u", "),
                   QStringList(values.size() + 1, QStringLiteral("?")).join(u", ")),
          key, values);
}

void SqliteJournalStore::update(const QString& table, qint64 key, const QJsonObject& values) {
    write(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"Код\" = ?")
              .arg(RowWriter::quoted(table), quotedColumns(values).join(QStringLiteral(" = ?, "))),
          key, values);
}

// The values bind in the order of the object's keys, and the key last.
void SqliteJournalStore::write(const QString& sql, qint64 key, const QJsonObject& values) {
    Statement statement(statements_.database(), sql);
    int index = 1;
    for (const QJsonValue& value : values)
        bindJson(statement, index++, value);
    statement.bind(index, QByteArray::number(key), FieldType::Integer);
    statement.step();
}
