/*
 * Carries one SQLite statement from preparation to release: values are bound, step is called until
 * it returns false, and columns are read between steps. The destructor finalizes a statement
 * prepared here and returns a borrowed one to its cache under the same text. Failed prepares,
 * binds and steps throw through fail.
 */
#include "db/Statement.h"

#include "db/Error.h"
#include "db/ResultFields.h"
#include "db/StatementCache.h"

#include <sqlite3.h>

Statement::Statement(sqlite3* db, const QString& sql)
    : db_(db) {
    const QByteArray text = sql.toUtf8();
    // A throw from the constructor skips the destructor, but a failed prepare leaves statement_
    // null, so nothing leaks.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK)
        fail();
}

Statement::Statement(StatementCache& cache, const QString& sql)
    : db_(cache.database())
    , cache_(&cache)
    , sql_(sql.toUtf8()) {
    statement_ = cache.take(sql_);
    if (!statement_)
        fail();
}

Statement::~Statement() {
    if (cache_)
        cache_->giveBack(sql_, statement_);
    else
        sqlite3_finalize(statement_);
}

// Parameters count from 1. In an Integer field "42" is bound as a number, while "4x" does not
// parse and goes in as text. SQLITE_TRANSIENT makes SQLite copy the bytes, so the value may go
// after the call.
void Statement::bind(int index, const Value& value, FieldType type) {
    int result = SQLITE_MISUSE;
    if (!value)
        result = sqlite3_bind_null(statement_, index);
    else if (bool number = false; type == FieldType::Integer && (value->toLongLong(&number), number))
        result = sqlite3_bind_int64(statement_, index, value->toLongLong());
    else
        result =
            sqlite3_bind_text(statement_, index, value->constData(), int(value->size()), SQLITE_TRANSIENT);
    if (result != SQLITE_OK)
        fail();
}

// Cells carry numbers as text, so they are parsed back here: in a column without affinity, integer
// 7 does not equal text '7'.
void Statement::bind(int index, const StoredCell& value) {
    int result = SQLITE_MISUSE;
    if (!value.cell) {
        result = sqlite3_bind_null(statement_, index);
    } else {
        const std::string_view bytes = *value.cell;
        switch (value.storage) {
        case Storage::Integer:
            result = sqlite3_bind_int64(
                statement_, index,
                QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toLongLong());
            break;
        case Storage::Real:
            result = sqlite3_bind_double(
                statement_, index, QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toDouble());
            break;
        case Storage::Blob:
            result = sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            break;
        case Storage::Text:
            result = sqlite3_bind_text64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            break;
        }
    }
    if (result != SQLITE_OK)
        fail();
}

bool Statement::bindNamed(const QString& name, const Value& value) {
    // SQLite's parameter names include the colon, and index 0 means there is no such name.
    const int index = sqlite3_bind_parameter_index(statement_, (u':' + name).toUtf8().constData());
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
    // The text is fetched before its size, since converting a number to text sets the byte count.
    // SQLite's pointer lasts only until the next step, hence the copy.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!text)
        return std::nullopt;
    return QByteArray(text, sqlite3_column_bytes(statement_, column));
}

void Statement::fail() const {
    throw EngineError(QString::fromUtf8(sqlite3_errmsg(db_)));
}
