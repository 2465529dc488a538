#include "db/sqlite/SqliteResultReader.h"

#include "db/ColumnDescription.h"
#include "db/Error.h"
#include "db/sqlite/SqliteFault.h"
#include "db/sqlite/SqliteStatementCache.h"

#include <QLocale>
#include <charconv>
#include <sqlite3.h>
#include <utility>

namespace {

// The column's value is read once, through its value object: each of the
// statement's own accessors locks the connection and checks for a failed
// allocation, which costs as much as reading the cell. An integer's text is
// written into integerText (SqliteResultReader::integerTextSize bytes), or into reals
// where that is null: asked for its text, the engine would convert the number
// into the value object itself, at three times the cost, to the same digits.
//
// The value goes into the given cell piece by piece, and the storage class is
// returned: a cell put together first and then copied whole would be read
// back at once from the two stores that made it, which the processor cannot
// forward, and every cell of every row would wait on that.
inline Storage readCell(sqlite3_stmt* statement, int column, std::vector<QByteArray>& reals, Cell& cell,
                        char* integerText = nullptr) {
    sqlite3_value* value = sqlite3_column_value(statement, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        cell = std::string_view(text, std::size_t(sqlite3_value_bytes(value)));
        return Storage::Text;
    }
    if (type == SQLITE_INTEGER) {
        if (!integerText) {
            reals.emplace_back(qsizetype(SqliteResultReader::integerTextSize), Qt::Uninitialized);
            integerText = reals.back().data();
        }
        const char* end = std::to_chars(integerText, integerText + SqliteResultReader::integerTextSize,
                                        sqlite3_value_int64(value))
                              .ptr;
        cell = std::string_view(integerText, std::size_t(end - integerText));
        return Storage::Integer;
    }
    if (type == SQLITE_FLOAT) {
        reals.push_back(QByteArray::number(sqlite3_value_double(value), 'g', QLocale::FloatingPointShortest));
        cell = std::string_view(reals.back().constData(), std::size_t(reals.back().size()));
        return Storage::Real;
    }
    if (type == SQLITE_BLOB) {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        cell = std::string_view(bytes ? bytes : "", std::size_t(sqlite3_value_bytes(value)));
        return Storage::Blob;
    }
    cell.reset();
    return Storage::Text;
}

// What the file's schema says of the table column behind a result column;
// the description keeps no table when the schema does not know it.
void describeTableColumn(sqlite3* db, const DatabaseRules& rules, const QString& table, const QString& column,
                         ColumnDescription& description) {
    SqliteResultReader info(db, rules,
                            QStringLiteral("SELECT type, \"notnull\", pk, hidden, "
                                           "(SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0) "
                                           "FROM pragma_table_xinfo(?1) WHERE name = ?2"));
    info.bind(1, table.toUtf8(), FieldType::Text);
    info.bind(2, column.toUtf8(), FieldType::Text);
    if (!info.step())
        return;
    description.table = table;
    description.column = column;
    const QString type = QString::fromUtf8(info.value(0).value_or(QByteArray()));
    const bool primary = sqlite3_column_int(info.get(), 2) > 0;
    const bool singleKey = sqlite3_column_int(info.get(), 4) == 1;
    description.key = primary && singleKey;
    description.notNull = sqlite3_column_int(info.get(), 1) != 0;
    // An INTEGER PRIMARY KEY is the row number, which SQLite gives out. A
    // generated column is computed, so no one types it, but it is not counted
    // as given out: its NOT NULL keeps the field required.
    description.givenOut = description.key && type.compare(u"INTEGER", Qt::CaseInsensitive) == 0;
    description.computed = sqlite3_column_int(info.get(), 3) != 0;
}

} // namespace

SqliteResultReader::SqliteResultReader(sqlite3* db, const DatabaseRules& rules, const QString& sql)
    : db_(db)
    , rules_(rules) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK)
        fail();
}

SqliteResultReader::SqliteResultReader(SqliteStatementCache& cache, const QString& sql)
    : db_(cache.database())
    , rules_(cache.rules())
    , cache_(&cache)
    , sql_(sql.toUtf8()) {
    statement_ = cache.take(sql_);
    if (!statement_)
        fail();
}

SqliteResultReader::~SqliteResultReader() {
    if (cache_)
        cache_->giveBack(sql_, statement_);
    else
        sqlite3_finalize(statement_);
}

void SqliteResultReader::bind(int index, const Value& value, FieldType type) {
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

void SqliteResultReader::bind(int index, const StoredCell& value) {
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

bool SqliteResultReader::bindNamed(const QString& name, const Value& value) {
    const int index = sqlite3_bind_parameter_index(statement_, (u':' + name).toUtf8().constData());
    if (index == 0)
        return false;
    bind(index, value, FieldType::Text);
    return true;
}

// The statement's result described with what the tables behind its columns
// say about them: type and size, key, required, filled by the database itself.
std::vector<Field> SqliteResultReader::fields() {
    std::vector<Field> fields;
    const int columns = sqlite3_column_count(statement_);
    for (int i = 0; i < columns; ++i) {
        ColumnDescription description;
        description.index = i;
        description.name = QString::fromUtf8(sqlite3_column_name(statement_, i));
        const char* declared = sqlite3_column_decltype(statement_, i);
        description.type = fieldTypeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        description.size = fieldSizeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        const char* table = sqlite3_column_table_name(statement_, i);
        const char* column = sqlite3_column_origin_name(statement_, i);
        if (table && column)
            describeTableColumn(db_, rules_, QString::fromUtf8(table), QString::fromUtf8(column),
                                description);
        fields.push_back(describeField(description));
    }
    // The first step takes the file's read lock, which then holds until the
    // last row: a file that another program keeps locked fails here, before
    // the rows a query shows are let go of for the new ones.
    firstStep_ = step();
    return fields;
}

// The row goes into the store whole, with one call, so that reading a
// million rows costs no call per cell beyond the engine's own.
bool SqliteResultReader::stageNextRow(RowStore& store) {
    const bool row = firstStep_ ? *std::exchange(firstStep_, std::nullopt) : step();
    if (!row)
        return false;
    const auto columns = std::size_t(sqlite3_column_count(statement_));
    // A result has the same columns in every row: the lists are sized once.
    if (storage_.size() != columns) {
        cells_.resize(columns);
        storage_.resize(columns);
        integerTexts_.resize(columns * integerTextSize);
    }
    reals_.clear();
    for (std::size_t i = 0; i < columns; ++i)
        storage_[i] =
            readCell(statement_, int(i), reals_, cells_[i], integerTexts_.data() + i * integerTextSize);
    store.stage(cells_.data(), storage_.data());
    return true;
}

bool SqliteResultReader::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        fail();
    return false;
}

StoredCell SqliteResultReader::storedCell(int column, std::vector<QByteArray>& reals) const {
    StoredCell read;
    read.storage = readCell(statement_, column, reals, read.cell);
    return read;
}

Value SqliteResultReader::value(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!text)
        return std::nullopt;
    return QByteArray(text, sqlite3_column_bytes(statement_, column));
}

void SqliteResultReader::fail() const {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    if (sqlite3_errcode(db_) == SQLITE_BUSY)
        throw DatabaseBusy(message, rules_);
    throw EngineError(message, sqliteFault(sqlite3_extended_errcode(db_)), rules_);
}
