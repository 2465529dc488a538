/*
 * Wraps one prepared SQLite statement: the constructor compiles the SQL, the bind methods fill its
 * parameters, and step moves to a row that value or addNextRow then reads. Failures go through
 * fail, which throws the connection's latest message and so has to run before another call on that
 * connection replaces it.
 */
#include "db/Statement.h"

#include "db/Error.h"
#include "db/ResultFields.h"

#include <sqlite3.h>

Statement::Statement(sqlite3* db, const QString& sql)
    : db_(db) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK)
        fail();
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

// SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the value may go once this
// returns.
void Statement::bind(int index, const Value& value, FieldType type) {
    int result;
    if (!value)
        result = sqlite3_bind_null(statement_, index);
    else if (type == FieldType::Integer)
        result = sqlite3_bind_int64(statement_, index, value->toLongLong());
    else
        result =
            sqlite3_bind_text(statement_, index, value->constData(), int(value->size()), SQLITE_TRANSIENT);
    if (result != SQLITE_OK)
        fail();
}

bool Statement::bindNamed(const QString& name, const Value& value) {
    const int index = sqlite3_bind_parameter_index(statement_, (u':' + name).toUtf8().constData());
    // Parameter indexes start at 1; 0 means the statement has no such name.
    if (index == 0)
        return false;
    bind(index, value, FieldType::Text);
    return true;
}

std::vector<Field> Statement::fields() {
    return resultFields(db_, statement_);
}

RowStore::Row Statement::addNextRow(RowStore& store) {
    return step() ? store.addFromStatement(statement_) : nullptr;
}

bool Statement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        fail();
    return false;
}

Value Statement::value(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!text)
        return std::nullopt;
    // The length is asked for after the text, since sqlite3_column_text may convert the value and
    // change its size.
    return QByteArray(text, sqlite3_column_bytes(statement_, column));
}

void Statement::fail() const {
    throw EngineError(QString::fromUtf8(sqlite3_errmsg(db_)));
}
