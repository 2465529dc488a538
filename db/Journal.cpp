/*
 * Reads the change journal of the embedded database and puts back the old values of a journaled
 * update or delete. Reading turns the filter into SQL conditions and each row found into an entry
 * whose old and new column values are JSON objects. Those objects feed both the description shown
 * to the user and the statement that restores a row. Restoring makes its checks and its write in
 * one transaction. Both paths open the connection first and fail on an engine without a SQLite
 * handle.
 */
#include "db/Journal.h"

#include "db/Connection.h"
#include "db/Error.h"
#include "db/RowWriter.h"
#include "db/Statement.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>
#include <sqlite3.h>

namespace {

const QString calls = QStringLiteral("Vse");

// NULL and text that is not a JSON object both give an empty object, so callers can look columns
// up without checking.
QJsonObject parsed(const Value& text) {
    return text ? QJsonDocument::fromJson(*text).object() : QJsonObject();
}

QString shown(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("пусто");
    // Binary data is an object holding its bytes in hex under "blob", two digits to a byte:
    // "0aff10" has six digits, so 3 bytes are reported.
    if (value.isObject())
        return QStringLiteral("двоичные данные (%1 байт)")
            .arg(value.toObject().value(u"blob").toString().size() / 2);
    if (value.isDouble())
        return QStringLiteral("«%1»").arg(value.toVariant().toString());
    return QStringLiteral("«%1»").arg(value.toString());
}

// The day begins at local midnight, which is then written as UTC. On a machine three hours ahead
// of UTC, 5 March 2024 gives "2024-03-04 21:00:00.000". Parts of fixed width, largest first, let
// such texts compare in time order.
QString utcBound(QDate day) {
    return QDateTime(day, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Binds a journaled value as the type it was stored with.
void bindJson(Statement& statement, int index, const QJsonValue& value) {
    sqlite3_stmt* raw = statement.get();
    int result;
    if (value.isObject()) {
        const QByteArray bytes = QByteArray::fromHex(value.toObject().value(u"blob").toString().toLatin1());
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; the local array is gone
        // before the statement is stepped.
        result = sqlite3_bind_blob(raw, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        // JSON has one number type, so the value itself decides: 17 is bound as an integer, 2.5 as
        // a real.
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

void execute(sqlite3* db, const QString& sql) {
    Statement statement(db, sql);
    statement.step();
}

// A table name cannot be a bound parameter, so it goes into the text quoted, while the key is
// bound.
bool rowExists(sqlite3* db, const QString& table, qint64 key) {
    Statement statement(db,
                        QStringLiteral("SELECT 1 FROM %1 WHERE \"Код\" = ?").arg(RowWriter::quoted(table)));
    statement.bind(1, QByteArray::number(key), FieldType::Integer);
    return statement.step();
}

// A call names a specialization and an action from the reference lists; a
// restored call must not name one that is gone.
void requireReferences(sqlite3* db, const JournalEntry& entry, const QJsonObject& values) {
    if (entry.table != calls)
        return;
    const struct {
        const char* column;
        const char* list;
        const char* listColumn;
        const char* what;
    } references[] = {
        {"Специализация бригады", "Specializaciy", "Специализация", "Специализации"},
        {"Действие", "Deistviy", "Действие", "Действия"},
    };
    for (const auto& reference : references) {
        const QJsonValue value = values.value(QString::fromUtf8(reference.column));
        // NULL, an absent column and any other value that is not text name no list entry, so there
        // is nothing to look up.
        if (!value.isString())
            continue;
        Statement statement(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                    .arg(QString::fromUtf8(reference.list),
                                         RowWriter::quoted(QString::fromUtf8(reference.listColumn))));
        statement.bind(1, value.toString().toUtf8(), FieldType::Text);
        if (!statement.step())
            throw DatabaseError(QStringLiteral("%1 «%2» больше нет в справочнике; вызов № %3 не восстановлен")
                                    .arg(QString::fromUtf8(reference.what), value.toString())
                                    .arg(entry.key));
    }
}

QString rowName(const JournalEntry& entry) {
    return entry.table == calls ? QStringLiteral("Вызов № %1").arg(entry.key)
                                : QStringLiteral("Запись № %1 справочника").arg(entry.key);
}

// The journal lives in the embedded database; a server keeps none yet.
sqlite3* journalDatabase(Connection& connection) {
    // Called even when already connected: open() then notices a replaced file and reopens it, so
    // the handle must be taken after it, not before.
    connection.open();
    sqlite3* db = connection.engine().sqliteHandle();
    if (!db)
        throw DatabaseError(QStringLiteral("Журнал изменений ведётся только во встроенной базе вызовов"));
    return db;
}

} // namespace

QString JournalEntry::operationName() const {
    if (operation == u"INSERT")
        return QStringLiteral("Добавление");
    if (operation == u"DELETE")
        return QStringLiteral("Удаление");
    return QStringLiteral("Изменение");
}

QString JournalEntry::describe() const {
    // An insert is described by its new values, the other operations by their old ones. An update
    // also looks up each column's new value, giving "column: «old» → «new»"; a column missing from
    // the new values reads as "пусто".
    const QJsonObject& columns = operation == u"INSERT" ? after : before;
    QStringList parts;
    for (auto column = columns.begin(); column != columns.end(); ++column) {
        if (operation == u"UPDATE")
            parts << QStringLiteral("%1: %2 → %3")
                         .arg(column.key(), shown(column.value()), shown(after.value(column.key())));
        else
            parts << QStringLiteral("%1: %2").arg(column.key(), shown(column.value()));
    }
    return parts.join(QStringLiteral("; "));
}

Journal::Journal(Connection& connection)
    : connection_(connection) {}

std::vector<JournalEntry> Journal::entries(const JournalFilter& filter) const {
    sqlite3* db = journalDatabase(connection_);
    // The constant keeps the WHERE clause valid when the filter is empty and lets the others be
    // joined on: with a key alone it becomes 1 AND (...).
    QStringList conditions{QStringLiteral("1")};
    if (filter.from.isValid())
        conditions << QStringLiteral("\"Время\" >= :from");
    if (filter.to.isValid())
        conditions << QStringLiteral("\"Время\" < :to");
    if (filter.callKey)
        conditions << QStringLiteral("(\"Таблица\" = 'Vse' AND \"Код\" = :key)");
    Statement statement(
        db, QStringLiteral("SELECT \"Номер\", \"Время\", \"Таблица\", \"Код\", \"Операция\", \"Было\", "
                           "\"Стало\", \"Пользователь\", \"Адрес клиента\" FROM Zhurnal WHERE %1 "
                           "ORDER BY \"Номер\" DESC")
                .arg(conditions.join(QStringLiteral(" AND "))));
    // The tests that built the text are repeated here, so that a value is bound just for the
    // parameters the text holds; change both places together.
    if (filter.from.isValid())
        statement.bindNamed(QStringLiteral("from"), utcBound(filter.from).toUtf8());
    // The last day counts in full: the bound moves to the next day and the comparison is strict,
    // so a filter to 5 March takes in what came before local midnight of 6 March.
    if (filter.to.isValid())
        statement.bindNamed(QStringLiteral("to"), utcBound(filter.to.addDays(1)).toUtf8());
    if (filter.callKey)
        statement.bindNamed(QStringLiteral("key"), QByteArray::number(*filter.callKey));
    std::vector<JournalEntry> entries;
    while (statement.step()) {
        JournalEntry entry;
        // A NULL column reads as empty bytes, which become 0 for a number and an empty string for
        // a text.
        entry.number = statement.value(0).value_or(QByteArray()).toLongLong();
        entry.time = QString::fromUtf8(statement.value(1).value_or(QByteArray()));
        entry.table = QString::fromUtf8(statement.value(2).value_or(QByteArray()));
        entry.key = statement.value(3).value_or(QByteArray()).toLongLong();
        entry.operation = QString::fromUtf8(statement.value(4).value_or(QByteArray()));
        entry.before = parsed(statement.value(5));
        entry.after = parsed(statement.value(6));
        entry.user = QString::fromUtf8(statement.value(7).value_or(QByteArray()));
        entry.client = QString::fromUtf8(statement.value(8).value_or(QByteArray()));
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString Journal::confirmation(const JournalEntry& entry) {
    if (entry.operation == u"DELETE")
        return entry.table == calls
                   ? QStringLiteral("Восстановить удалённый вызов № %1?").arg(entry.key)
                   : QStringLiteral("Восстановить удалённую запись № %1 справочника?").arg(entry.key);
    // The row's name stands inside the sentence here, hence the lower case. Inserts are not worded
    // separately, as restore() refuses them.
    return QStringLiteral("Вернуть %1 значения, которые были до изменения?").arg(rowName(entry).toLower());
}

void Journal::restore(const JournalEntry& entry) {
    if (entry.operation == u"INSERT")
        throw DatabaseError(
            QStringLiteral("Добавление нельзя восстановить: восстанавливаются удаления и изменения"));
    sqlite3* db = journalDatabase(connection_);
    // The checks and the write are one transaction, so that no other
    // workstation can take the key or remove a reference in between.
    execute(db, QStringLiteral("BEGIN IMMEDIATE"));
    // The transaction begins before the try, so a BEGIN that throws does not lead to a rollback.
    try {
        // A deleted row can come back only while its key is free, and an update can be reverted
        // only while its row exists. The update then writes the old values over whatever those
        // columns hold now.
        const bool exists = rowExists(db, entry.table, entry.key);
        if (entry.operation == u"DELETE" && exists)
            throw DatabaseError(QStringLiteral("%1 уже есть; восстанавливать нечего").arg(rowName(entry)));
        if (entry.operation == u"UPDATE" && !exists)
            throw DatabaseError(
                QStringLiteral("%1 удалён; сначала восстановите удаление").arg(rowName(entry)));
        requireReferences(db, entry, entry.before);
        QStringList columns;
        for (auto column = entry.before.begin(); column != entry.before.end(); ++column)
            columns << RowWriter::quoted(column.key());
        // The key comes last in both statements, so one binding loop serves them. For columns A
        // and B, quoting aside, the insert lists (A, B, Код) with three placeholders, and the
        // update reads SET A = ?, B = ? WHERE Код = ?, the join supplying each " = ?" but the
        // last.
        const QString sql =
            entry.operation == u"DELETE"
                ? QStringLiteral("INSERT INTO %1 (%2, \"Код\") VALUES (%3)")
                      .arg(RowWriter::quoted(entry.table), columns.join(u", "),
                           QStringList(columns.size() + 1, QStringLiteral("?")).join(u", "))
                : QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"Код\" = ?")
                      .arg(RowWriter::quoted(entry.table), columns.join(QStringLiteral(" = ?, ")));
        Statement statement(db, sql);
        int index = 1;
        // The object iterates in the same order as when the column names were collected, so each
        // value meets its own column. After two columns index is 3, the key's place.
        for (auto column = entry.before.begin(); column != entry.before.end(); ++column)
            bindJson(statement, index++, column.value());
        statement.bind(index, QByteArray::number(entry.key), FieldType::Integer);
        statement.step();
        execute(db, QStringLiteral("COMMIT"));
    } catch (...) {
        // Goes to SQLite directly and ignores the result: execute() may throw, which would replace
        // the error that is rethrown below.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
