#pragma once

#include "db/Engine.h"

#include <QString>
#include <optional>
#include <vector>

class DatabaseRules;
class SqliteStatementCache;
struct sqlite3;
struct sqlite3_stmt;

// A prepared SQLite statement that finalizes itself, or gives itself back to
// the cache it came from. Every failure throws the engine's own message,
// worded by the connection's rules.
class SqliteResultReader final : public ResultReader {
public:
    SqliteResultReader(sqlite3* db, const DatabaseRules& rules, const QString& sql);
    // The cache's statement of the text for this one use.
    SqliteResultReader(SqliteStatementCache& cache, const QString& sql);
    ~SqliteResultReader() override;
    SqliteResultReader(const SqliteResultReader&) = delete;
    SqliteResultReader& operator=(const SqliteResultReader&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    // Binds the value in the form the field's type stores it.
    void bind(int index, const Value& value, FieldType type);
    // Binds a value read from the database in the storage class it was read with.
    void bind(int index, const StoredCell& value);
    // Binds a value to ":name"; false when the text has no such parameter.
    bool bindNamed(const QString& name, const Value& value) override;
    std::vector<Field> fields() override;
    bool stageNextRow(RowStore& store) override;
    // True while there is a row to read.
    bool step();
    // Column text of the current row; no value for NULL.
    Value value(int column) const;
    // A column of the current row as it is stored. The text of a real or an
    // integer is kept in reals, which must outlive the cell.
    StoredCell storedCell(int column, std::vector<QByteArray>& reals) const;
    // The longest text of a 64-bit integer, its sign included.
    static constexpr std::size_t integerTextSize = 20;
    [[noreturn]] void fail() const;

private:
    sqlite3* db_;
    const DatabaseRules& rules_;
    sqlite3_stmt* statement_ = nullptr;
    SqliteStatementCache* cache_ = nullptr;
    QByteArray sql_;                // the cache's key, when kept there
    std::optional<bool> firstStep_; // taken by fields(), not yet read
    // The row being added: its cells, their storage classes, the texts of
    // its integers (integerTextSize bytes a column) and of its reals.
    std::vector<Cell> cells_;
    std::vector<Storage> storage_;
    std::vector<char> integerTexts_;
    std::vector<QByteArray> reals_;
};
