/*
 * Keeps a journal's table in a SQLite file, with the indexes and triggers a script makes beside
 * it, and reads and writes single rows as JSON values. To find missing or altered parts, the
 * script is run in an in-memory database, and the definitions found there are compared with the
 * file's own. Creating and repairing open their own transaction, while the row methods open none,
 * so a caller groups them through transaction(). Values leave the file through storedJson() and
 * return through bindJson(), which must agree on the JSON form of each type.
 */
#include "db/sqlite/SqliteJournalStore.h"

#include "db/Error.h"
#include "db/RowWriter.h"
#include "db/sqlite/SqliteFault.h"
#include "db/sqlite/SqliteResultReader.h"
#include "db/sqlite/SqliteStatementCache.h"
#include "db/sqlite/SqliteTransaction.h"

#include <QStringList>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

// Binds a journaled value as the type it was stored with.
void bindJson(SqliteResultReader& statement, int index, const QJsonValue& value) {
    sqlite3_stmt* raw = statement.get();
    int result;
    // An object is the form storedJson() gives a BLOB. The decoded bytes end with this branch, so
    // SQLITE_TRANSIENT has SQLite take its own copy.
    if (value.isObject()) {
        const QByteArray bytes = QByteArray::fromHex(value.toObject().value(u"blob").toString().toLatin1());
        result = sqlite3_bind_blob(raw, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        // A JSON number does not say whether it was an integer, so one without a fraction is bound
        // as an integer: 3.0 goes in as 3, 2.5 stays a double.
        result = number == double(qint64(number)) ? sqlite3_bind_int64(raw, index, qint64(number))
                                                  : sqlite3_bind_double(raw, index, number);
    } else if (value.isString()) {
        const QByteArray text = value.toString().toUtf8();
        result = sqlite3_bind_text(raw, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    } else {
        // JSON null ends here, as does whatever is not an object, a number or a string.
        result = sqlite3_bind_null(raw, index);
    }
    if (result != SQLITE_OK)
        statement.fail();
}

// A column of the current row as the journal writes it: numbers as numbers,
// a BLOB as {"blob": "<hex>"}.
QJsonValue storedJson(const SqliteResultReader& statement, int column) {
    sqlite3_stmt* raw = statement.get();
    // SQLite types each value rather than the column, so the stored value decides the form, not
    // the column's declaration.
    switch (sqlite3_column_type(raw, column)) {
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(raw, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(raw, column);
    case SQLITE_BLOB: {
        // For a BLOB of no bytes SQLite returns a null pointer, which makes an empty array here:
        // it is written as {"blob": ""} and stays distinct from NULL. The bytes 10 and 255 become
        // "0AFF".
        const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(raw, column)),
                               sqlite3_column_bytes(raw, column));
        return QJsonObject{{QStringLiteral("blob"), QString::fromLatin1(bytes.toHex().toUpper())}};
    }
    case SQLITE_NULL:
        return QJsonValue::Null;
    default:
        // Only text is left. Its length is passed along, so a zero character inside does not cut
        // it short.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                                 sqlite3_column_bytes(raw, column));
    }
}

// Runs statements that need no parameters, as a script holds them.
void execute(sqlite3* db, const DatabaseRules& rules, const char* sql) {
    char* failure = nullptr;
    // The statements run in order up to the first that fails; those before it stay done unless a
    // transaction around them is rolled back.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &failure) != SQLITE_OK) {
        // The message is copied before SQLite's buffer is freed; without one, the connection's
        // last error text serves.
        const QString message = QString::fromUtf8(failure ? failure : sqlite3_errmsg(db));
        sqlite3_free(failure);
        throw EngineError(message, sqliteFault(sqlite3_extended_errcode(db)), rules);
    }
}

// Each index and trigger by name with the statement that made it, as the
// file's schema keeps it.
std::map<QString, QString> madeBeside(sqlite3* db, const DatabaseRules& rules, const QString& table) {
    // The indexes SQLite makes itself for UNIQUE and PRIMARY KEY have no statement and cannot be
    // dropped, so they are left out; this also lets both values be read below without a check for
    // NULL. The list covers the whole file, not just one table's parts.
    SqliteResultReader statement(db, rules,
                                 QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type IN ('index', "
                                                "'trigger') AND sql IS NOT NULL AND name <> ?"));
    statement.bind(1, table.toUtf8(), FieldType::Text);
    std::map<QString, QString> made;
    while (statement.step())
        made[QString::fromUtf8(*statement.value(0))] = QString::fromUtf8(*statement.value(1));
    return made;
}

// What the script makes beside the table, as it makes it: run on an empty
// database in memory that holds the file's other tables as the file defines
// them. Every connection to a file asks at its open; the answer for the same
// definitions and script is worked out once in the program's life.
std::map<QString, QString> madeByScript(sqlite3* file, const DatabaseRules& rules, const QString& table,
                                        const QByteArray& script) {
    // The journal's table is left out because the script makes it, and SQLite's own tables because
    // their names are reserved. The escape makes the underscore literal: sqlite_sequence is
    // skipped, a table named sqliteX is not.
    SqliteResultReader tables(
        file, rules,
        QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'table' AND sql IS NOT "
                       "NULL AND name NOT LIKE 'sqlite!_%' ESCAPE '!' AND name <> ?"));
    tables.bind(1, table.toUtf8(), FieldType::Text);
    std::vector<QByteArray> definitions;
    // The zero bytes keep the pieces apart, so that "ab" with "c" and "a" with "bc" give different
    // keys. A changed table definition gives a new key, so an old answer is not used for it.
    QByteArray known = table.toUtf8() + '\0' + script;
    while (tables.step()) {
        definitions.emplace_back(*tables.value(0));
        known += '\0' + definitions.back();
    }
    // The map has no lock; it relies on one thread running every statement.
    static std::map<QByteArray, std::map<QString, QString>> worked;
    if (const auto found = worked.find(known); found != worked.end())
        return found->second;

    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(":memory:", &raw);
    // Owned before the result is checked, since a failed open can still leave a handle that must
    // be closed.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> memory(raw, sqlite3_close);
    if (opened != SQLITE_OK)
        throw EngineError(QString::fromUtf8(sqlite3_errmsg(raw)));
    // The other tables come first: a trigger the script puts on one of them cannot be made while
    // that table is missing.
    for (const QByteArray& definition : definitions)
        execute(memory.get(), rules, definition.constData());
    execute(memory.get(), rules, script.constData());
    // Both sides are read back from sqlite_schema, where SQLite normalises the start of a
    // statement, so they can be compared as plain text.
    return worked.emplace(std::move(known), madeBeside(memory.get(), rules, table)).first->second;
}

// Drops an index or a trigger of the file by name.
void dropPart(sqlite3* db, const DatabaseRules& rules, const QString& name) {
    // DROP has to say INDEX or TRIGGER, so the type is looked up. The name must exist, as the row
    // is read unchecked; callers make sure of it with made.count().
    SqliteResultReader type(db, rules, QStringLiteral("SELECT type FROM sqlite_schema WHERE name = ?"));
    type.bind(1, name.toUtf8(), FieldType::Text);
    type.step();
    execute(db, rules,
            QStringLiteral("DROP %1 %2")
                .arg(QString::fromUtf8(*type.value(0)), RowWriter::quoted(name))
                .toUtf8()
                .constData());
}

// Names the expected parts that are missing or defined otherwise. With a and b expected, and a
// file that holds a unchanged, b altered and an extra c, the answer is b alone.
QStringList differing(const std::map<QString, QString>& made, const std::map<QString, QString>& expected) {
    QStringList names;
    for (const auto& [name, sql] : expected) {
        const auto found = made.find(name);
        if (found == made.end() || found->second != sql)
            names << name;
    }
    return names;
}

} // namespace

SqliteJournalStore::SqliteJournalStore(SqliteStatementCache& statements)
    : statements_(statements) {}

QString SqliteJournalStore::engineName() const {
    return QStringLiteral("sqlite");
}

bool SqliteJournalStore::hasTable(const QString& table) {
    SqliteResultReader statement(
        statements_.database(), statements_.rules(),
        QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"));
    statement.bind(1, table.toUtf8(), FieldType::Text);
    return statement.step();
}

// The file's write lock, taken first, locks every table. A table dropped by
// another client leaves the triggers it had on other tables behind, which
// would write into a table that is not there: the script's parts still in the
// file go, and the script makes them again.
void SqliteJournalStore::createTable(const QString& table, const QString&, const QByteArray& script) {
    sqlite3* const db = statements_.database();
    const DatabaseRules& rules = statements_.rules();
    SqliteTransaction transaction(statements_);
    // Asked under the lock: when two programs start together, the second finds the first one's
    // table and makes nothing.
    if (!hasTable(table)) {
        const std::map<QString, QString> made = madeBeside(db, rules, table);
        // Only names the script itself makes are dropped, as its CREATE would fail on a name still
        // in use; other indexes and triggers stay.
        for (const auto& [name, sql] : madeByScript(db, rules, table, script))
            if (made.count(name))
                dropPart(db, rules, name);
        execute(db, rules, script.constData());
    }
    transaction.commit();
}

// Only compares and changes nothing in the file. An empty list means each index and trigger of the
// script is there as defined; the table's own columns are not compared.
QStringList SqliteJournalStore::damagedParts(const QString& table, const QByteArray& script) {
    sqlite3* const db = statements_.database();
    const DatabaseRules& rules = statements_.rules();
    return differing(madeBeside(db, rules, table), madeByScript(db, rules, table, script));
}

// A part whose definition differs is dropped and made again as the script makes it.
void SqliteJournalStore::repair(const QString& table, const QByteArray& script) {
    sqlite3* const db = statements_.database();
    const DatabaseRules& rules = statements_.rules();
    // Worked out before the transaction, so the script's trial run does not hold up other writers.
    const std::map<QString, QString> expected = madeByScript(db, rules, table, script);
    SqliteTransaction transaction(statements_);
    // Read again inside the transaction, so the comparison and the drops see the same schema.
    const std::map<QString, QString> made = madeBeside(db, rules, table);
    for (const QString& name : differing(made, expected)) {
        // A missing part has nothing to drop; an altered one must go before its name can be used
        // again.
        if (made.count(name))
            dropPart(db, rules, name);
        execute(db, rules, expected.at(name).toUtf8().constData());
    }
    transaction.commit();
}

QString SqliteJournalStore::timeText(const QString& column) const {
    return RowWriter::quoted(column);
}

// Makes a named parameter: "at" becomes ":at".
QString SqliteJournalStore::moment(const QString& parameter) const {
    return u':' + parameter;
}

void SqliteJournalStore::transaction(const std::function<void()>& work) {
    SqliteTransaction transaction(statements_);
    // If the work throws, the commit is not reached and the exception goes on to the caller.
    work();
    transaction.commit();
}

bool SqliteJournalStore::rowExists(const QString& table, const QString& keyColumn, qint64 key) {
    // Table and column names cannot be bound as parameters, so they are quoted into the text; the
    // key is bound.
    SqliteResultReader statement(statements_.database(), statements_.rules(),
                                 QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                     .arg(RowWriter::quoted(table), RowWriter::quoted(keyColumn)));
    statement.bind(1, QByteArray::number(key), FieldType::Integer);
    return statement.step();
}

bool SqliteJournalStore::listHolds(const QString& table, const QString& column, const QString& value) {
    SqliteResultReader statement(statements_.database(), statements_.rules(),
                                 QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                     .arg(RowWriter::quoted(table), RowWriter::quoted(column)));
    // In a column of integer affinity SQLite converts the text before comparing, so "5" finds 5.
    statement.bind(1, value.toUtf8(), FieldType::Text);
    return statement.step();
}

// Every writer of a file may write its keys; the file has no logins to tell apart.
void SqliteJournalStore::restoreDeleted(const QString& table, const QString& keyColumn, qint64 key,
                                        const QJsonObject& values, qint64) {
    // For the columns a and b and the key id this names a, b, id with three question marks. The
    // values must hold at least one column, since a comma follows their list.
    SqliteResultReader statement(statements_.database(), statements_.rules(),
                                 QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4)")
                                     .arg(RowWriter::quoted(table), quotedColumns(values).join(u", "),
                                          RowWriter::quoted(keyColumn),
                                          QStringList(values.size() + 1, QStringLiteral("?")).join(u", ")));
    int index = 1;
    for (const QJsonValue& value : values)
        bindJson(statement, index++, value);
    // After the loop the index is one past the values, which is the key's place.
    statement.bind(index, QByteArray::number(key), FieldType::Integer);
    statement.step();
}

QJsonObject SqliteJournalStore::current(const QString& table, const QString& keyColumn, qint64 key,
                                        const QStringList& columns) {
    QStringList quoted;
    for (const QString& column : columns)
        quoted << RowWriter::quoted(column);
    SqliteResultReader statement(
        statements_.database(), statements_.rules(),
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
            .arg(quoted.join(u", "), RowWriter::quoted(table), RowWriter::quoted(keyColumn)));
    statement.bind(1, QByteArray::number(key), FieldType::Integer);
    QJsonObject values;
    // An empty object means the row is gone; a column that is NULL still appears, as JSON null.
    if (!statement.step())
        return values;
    // Result columns count from 0, while parameters count from 1.
    for (int column = 0; column < columns.size(); ++column)
        values.insert(columns[column], storedJson(statement, column));
    return values;
}

// SQLite's IS compares as = does and finds NULL equal to NULL.
bool SqliteJournalStore::update(const QString& table, const QString& keyColumn, qint64 key,
                                const QJsonObject& values, const QJsonObject& expected) {
    QStringList held;
    for (const QString& column : quotedColumns(expected))
        held << column + QStringLiteral(" IS ?");
    // Values a and b with a expected give SET a = ?, b = ? WHERE id = ? AND a IS ?. The join puts
    // " = ?" after each column but the last, which gets it from the pattern.
    SqliteResultReader statement(
        statements_.database(), statements_.rules(),
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?%4")
            .arg(RowWriter::quoted(table), quotedColumns(values).join(QStringLiteral(" = ?, ")),
                 RowWriter::quoted(keyColumn),
                 held.isEmpty() ? QString() : QStringLiteral(" AND ") + held.join(u" AND ")));
    // The order of binding follows the text: new values, key, expected values. In that example
    // they take places 1 and 2, 3, and 4.
    int index = 1;
    for (const QJsonValue& value : values)
        bindJson(statement, index++, value);
    statement.bind(index++, QByteArray::number(key), FieldType::Integer);
    for (const QJsonValue& value : expected)
        bindJson(statement, index++, value);
    statement.step();
    // Counts the rows of the UPDATE just run, without those its triggers wrote, so it must be read
    // before another write. False means the row is gone or no longer holds the expected values.
    return sqlite3_changes(statements_.database()) > 0;
}
