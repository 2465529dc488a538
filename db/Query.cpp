#include "db/Query.h"

#include "db/Connection.h"
#include "db/DataLink.h"
#include "db/Error.h"

#include <algorithm>
#include <sqlite3.h>
#include <utility>

namespace {

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql)
        : db_(db) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    // Binds the value in the form the field's type stores it.
    void bind(int index, const Value& value, FieldType type) {
        int result;
        if (!value)
            result = sqlite3_bind_null(statement_, index);
        else if (type == FieldType::Integer)
            result = sqlite3_bind_int64(statement_, index, value->toLongLong());
        else
            result = sqlite3_bind_text(statement_, index, value->constData(), int(value->size()),
                                       SQLITE_TRANSIENT);
        if (result != SQLITE_OK)
            fail();
    }
    bool step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            fail();
        return false;
    }
    [[noreturn]] void fail() const { throw EngineError(QString::fromUtf8(sqlite3_errmsg(db_))); }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

QString quoted(const QString& name) {
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

Value toValue(const Cell& cell) {
    if (!cell)
        return std::nullopt;
    return QByteArray(cell->data(), qsizetype(cell->size()));
}

QString fromUtf8(const unsigned char* text) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

const QString rowNotFound = QStringLiteral(
    "Row cannot be located for updating. Some values may have been changed since it was last read");

} // namespace

Query::Query(QObject* parent)
    : QObject(parent) {}

Query::~Query() = default;

void Query::setSql(const QString& sql) {
    close();
    sql_ = sql;
    parameters_.clear();
}

void Query::setParameter(const QString& name, const QString& value) {
    parameters_[name] = value;
}

void Query::setActive(bool value) {
    if (loading_) {
        activeWhenLoaded_ = value;
        return;
    }
    value ? open() : close();
}

DatabaseError Query::datasetError(const QString& message) const {
    return DatabaseError::of(objectName(), message);
}

void Query::requireActive() const {
    if (state_ == State::Closed)
        throw datasetError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Query::open() {
    if (active())
        return;
    if (!connection_)
        throw datasetError(QStringLiteral("Missing Connection or ConnectionString"));
    connection_->open();
    Statement statement(connection_->handle(), sql_);
    for (auto parameter = parameters_.cbegin(); parameter != parameters_.cend(); ++parameter) {
        const int index =
            sqlite3_bind_parameter_index(statement.get(), (u':' + parameter.key()).toUtf8().constData());
        if (index == 0)
            throw datasetError(QStringLiteral("Parameter '%1' not found").arg(parameter.key()));
        const Value value = parameter.value().isNull() ? Value() : Value(parameter.value().toUtf8());
        statement.bind(index, value, FieldType::Text);
    }
    std::vector<Field> fields = readFields(statement.get());

    emit aboutToReset();
    fields_ = std::move(fields);
    changes_.assign(fields_.size(), std::nullopt);
    sortedOrders_.clear();
    store_.reset(int(fields_.size()));
    try {
        while (statement.step())
            rows_.push_back(store_.addFromStatement(statement.get()));
    } catch (...) {
        rows_.clear();
        rows_.shrink_to_fit();
        store_.reset(0);
        fields_.clear();
        emit reset();
        throw;
    }
    current_ = rows_.empty() ? -1 : 0;
    state_ = State::Browse;
    emit reset();
    emit stateChanged();
    emit currentChanged(current_);
}

std::vector<Field> Query::readFields(sqlite3_stmt* statement) const {
    std::vector<Field> fields;
    const int columns = sqlite3_column_count(statement);
    sqlite3* db = connection_->handle();
    for (int i = 0; i < columns; ++i) {
        Field field;
        field.index = i;
        field.name = QString::fromUtf8(sqlite3_column_name(statement, i));
        const char* table = sqlite3_column_table_name(statement, i);
        const char* column = sqlite3_column_origin_name(statement, i);
        const char* declared = sqlite3_column_decltype(statement, i);
        field.type = fieldTypeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        field.size = fieldSizeFromDeclaration(QString::fromUtf8(declared ? declared : ""));
        field.readOnly = true;
        if (table && column) {
            field.table = QString::fromUtf8(table);
            field.column = QString::fromUtf8(column);
            Statement info(db, QStringLiteral("SELECT type, \"notnull\", pk, hidden, "
                                              "(SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0) "
                                              "FROM pragma_table_xinfo(?1) WHERE name = ?2"));
            info.bind(1, field.table.toUtf8(), FieldType::Text);
            info.bind(2, field.column.toUtf8(), FieldType::Text);
            if (info.step()) {
                const QString type = fromUtf8(sqlite3_column_text(info.get(), 0));
                const bool primary = sqlite3_column_int(info.get(), 2) > 0;
                const bool generated = sqlite3_column_int(info.get(), 3) != 0;
                const bool singleKey = sqlite3_column_int(info.get(), 4) == 1;
                field.key = primary && singleKey;
                // An INTEGER PRIMARY KEY is the row number, which the database gives out.
                const bool rowNumber = field.key && type.compare(u"INTEGER", Qt::CaseInsensitive) == 0;
                field.readOnly = generated || rowNumber;
                field.required = sqlite3_column_int(info.get(), 1) != 0 && !rowNumber;
            }
        }
        fields.push_back(field);
    }
    return fields;
}

void Query::close() {
    if (!active())
        return;
    emit aboutToReset();
    sortedOrders_.clear();
    rows_.clear();
    rows_.shrink_to_fit();
    store_.reset(0);
    fields_.clear();
    changes_.clear();
    modified_ = false;
    current_ = -1;
    state_ = State::Closed;
    emit reset();
    emit stateChanged();
    emit currentChanged(current_);
}

const Field* Query::findField(const QString& name) const {
    for (const Field& field : fields_)
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    return nullptr;
}

const Field& Query::fieldByName(const QString& name) const {
    if (const Field* field = findField(name))
        return *field;
    throw datasetError(QStringLiteral("Field '%1' not found").arg(name));
}

Cell Query::cell(int row, int column) const {
    if (row == current_ && editing() && changes_[column]) {
        const Value& value = *changes_[column];
        if (!value)
            return std::nullopt;
        return std::string_view(value->constData(), std::size_t(value->size()));
    }
    const RowStore::Row stored = rows_[row];
    if (!stored)
        return std::nullopt;
    return store_.cell(stored, column);
}

QString Query::displayText(int row, int column) const {
    return fields_[column].displayText(cell(row, column));
}

QString Query::text(int column) const {
    if (current_ < 0)
        return {};
    return displayText(current_, column);
}

void Query::setText(int column, const QString& text) {
    if (!editing())
        throw datasetError(QStringLiteral("Dataset not in edit or insert mode"));
    const Field& field = fields_[column];
    if (field.readOnly)
        throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field.name));
    changes_[column] = field.fromText(text);
    modified_ = true;
    emit rowChanged(current_);
}

void Query::moveTo(int row) {
    if (!active() || row < 0 || row >= recordCount() || row == current_)
        return;
    if (editing()) {
        const int pending = current_;
        if (checkBrowseMode() && pending < row)
            --row;
    }
    if (row == current_)
        return;
    current_ = row;
    emit currentChanged(current_);
}

bool Query::checkBrowseMode() {
    updateRecordFromControls();
    if (modified_) {
        writePending();
        return false;
    }
    const bool dropsNewRow = state_ == State::Insert;
    cancel();
    return dropsNewRow;
}

void Query::updateRecordFromControls() {
    const auto sources = links_;
    for (DataLink* link : sources)
        link->updateRecord();
}

void Query::insertAt(int row) {
    requireActive();
    if (editing()) {
        const int pending = current_;
        if (checkBrowseMode() && pending < row)
            --row;
    }
    row = std::clamp(row, 0, recordCount());
    emit rowAboutToBeInserted(row);
    rows_.insert(rows_.begin() + row, nullptr);
    current_ = row;
    changes_.assign(fields_.size(), std::nullopt);
    modified_ = false;
    state_ = State::Insert;
    emit rowInserted(row);
    emit currentChanged(current_);
    emit stateChanged();
}

void Query::insert() {
    insertAt(std::max(current_, 0));
}

void Query::append() {
    insertAt(recordCount());
}

void Query::edit() {
    requireActive();
    if (editing())
        return;
    if (rows_.empty()) {
        insert();
        return;
    }
    changes_.assign(fields_.size(), std::nullopt);
    modified_ = false;
    setState(State::Edit);
}

void Query::post() {
    if (!editing())
        throw datasetError(QStringLiteral("Dataset not in edit or insert mode"));
    updateRecordFromControls();
    writePending();
}

const Field& Query::keyField() const {
    for (const Field& field : fields_)
        if (field.key)
            return field;
    throw EngineError(QStringLiteral("Insufficient key column information for updating or refreshing"));
}

void Query::writePending() {
    for (const Field& field : fields_) {
        if (field.required && !cell(current_, field.index)) {
            for (DataLink* link : links_)
                link->focusField(field.index);
            throw DatabaseError(QStringLiteral("Field '%1' must have a value").arg(field.name));
        }
    }
    const Field& key = keyField();
    sqlite3* db = connection_->handle();
    const RowStore::Row stored = rows_[current_];
    QByteArray keyValue;

    if (state_ == State::Insert) {
        QStringList columns;
        std::vector<const Field*> written;
        for (const Field& field : fields_) {
            if (field.table == key.table && !field.readOnly && changes_[field.index] &&
                *changes_[field.index]) {
                columns << quoted(field.column);
                written.push_back(&field);
            }
        }
        QString sql = QStringLiteral("INSERT INTO %1 ").arg(quoted(key.table));
        if (columns.isEmpty())
            sql += QStringLiteral("DEFAULT VALUES");
        else
            sql +=
                QStringLiteral("(%1) VALUES (%2)")
                    .arg(columns.join(u", "), QStringList(columns.size(), QStringLiteral("?")).join(u", "));
        Statement statement(db, sql);
        for (std::size_t i = 0; i < written.size(); ++i)
            statement.bind(int(i + 1), *changes_[written[i]->index], written[i]->type);
        statement.step();
        if (key.readOnly)
            keyValue = QByteArray::number(sqlite3_last_insert_rowid(db));
        else
            keyValue = toValue(cell(current_, key.index)).value_or(QByteArray());
    } else {
        QStringList assignments;
        std::vector<const Field*> written;
        for (const Field& field : fields_) {
            if (field.table == key.table && !field.readOnly && changes_[field.index]) {
                assignments << quoted(field.column) + QStringLiteral(" = ?");
                written.push_back(&field);
            }
        }
        keyValue = toValue(store_.cell(stored, key.index)).value_or(QByteArray());
        if (!assignments.isEmpty())
            changeStoredRow(
                QStringLiteral("UPDATE %1 SET %2").arg(quoted(key.table), assignments.join(u", ")), written,
                stored, key.table);
    }

    rows_[current_] = reread(key, keyValue, stored);
    sortedOrders_.clear();
    changes_.assign(fields_.size(), std::nullopt);
    modified_ = false;
    state_ = State::Browse;
    emit rowChanged(current_);
    emit stateChanged();
}

// Reads a row back after writing it, so that what the database filled in
// itself (the row number, derived columns) shows as it is stored.
RowStore::Row Query::reread(const Field& key, const QByteArray& keyValue, RowStore::Row previous) {
    QStringList columns;
    for (const Field& field : fields_)
        columns << (field.table == key.table ? quoted(field.column) : QStringLiteral("NULL"));
    Statement statement(connection_->handle(),
                        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                            .arg(columns.join(u", "), quoted(key.table), quoted(key.column)));
    statement.bind(1, keyValue, key.type);
    std::vector<Cell> cells(fields_.size());
    std::vector<Value> values(fields_.size());
    const bool found = statement.step();
    for (const Field& field : fields_) {
        if (found && field.table == key.table) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), field.index));
            if (text)
                values[field.index] = QByteArray(text, sqlite3_column_bytes(statement.get(), field.index));
        } else {
            values[field.index] = changes_[field.index] ? *changes_[field.index]
                                  : previous            ? toValue(store_.cell(previous, field.index))
                                                        : Value();
        }
        if (values[field.index])
            cells[field.index] =
                std::string_view(values[field.index]->constData(), values[field.index]->size());
    }
    return store_.add(cells.data());
}

// Runs a change to one stored row with the condition that the row still holds
// every value that was read (optimistic locking): a row that another
// connection or program changed or deleted since is left as it is, and the
// change fails. The written fields' pending values bind first.
void Query::changeStoredRow(const QString& change, const std::vector<const Field*>& written,
                            RowStore::Row stored, const QString& table) {
    QStringList unchanged;
    std::vector<const Field*> compared;
    for (const Field& field : fields_) {
        if (field.table == table) {
            unchanged << quoted(field.column) + QStringLiteral(" IS ?");
            compared.push_back(&field);
        }
    }
    sqlite3* db = connection_->handle();
    Statement statement(db, change + QStringLiteral(" WHERE ") + unchanged.join(u" AND "));
    int index = 1;
    for (const Field* field : written)
        statement.bind(index++, *changes_[field->index], field->type);
    for (const Field* field : compared)
        statement.bind(index++, toValue(store_.cell(stored, field->index)), field->type);
    statement.step();
    if (sqlite3_changes(db) == 0)
        throw EngineError(rowNotFound);
}

void Query::cancel() {
    if (!editing())
        return;
    changes_.assign(fields_.size(), std::nullopt);
    modified_ = false;
    if (state_ == State::Insert) {
        const int row = current_;
        emit rowAboutToBeRemoved(row);
        rows_.erase(rows_.begin() + row);
        state_ = State::Browse;
        emit rowRemoved(row);
        current_ = std::min(row, recordCount() - 1);
        emit currentChanged(current_);
        emit stateChanged();
        return;
    }
    state_ = State::Browse;
    emit rowChanged(current_);
    emit stateChanged();
}

void Query::remove() {
    requireActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (rows_.empty())
        throw datasetError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const Field& key = keyField();
    const RowStore::Row stored = rows_[current_];
    changeStoredRow(QStringLiteral("DELETE FROM %1").arg(quoted(key.table)), {}, stored, key.table);

    const int row = current_;
    changes_.assign(fields_.size(), std::nullopt);
    modified_ = false;
    const bool wasEditing = state_ == State::Edit;
    state_ = State::Browse;
    emit rowAboutToBeRemoved(row);
    rows_.erase(rows_.begin() + row);
    sortedOrders_.clear();
    emit rowRemoved(row);
    current_ = std::min(row, recordCount() - 1);
    emit currentChanged(current_);
    if (wasEditing)
        emit stateChanged();
}

void Query::sort(const QString& key) {
    requireActive();
    QString name = key.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    const Field& field = fieldByName(name);
    cancel();
    showOrder(sortedOrders_.take(field, rows_, store_), field.index);
}

// Shows the rows in the order of a column, handing the order it replaces to
// the kept ones; the current record stays current.
void Query::showOrder(std::vector<RowStore::Row> order, int column) {
    const RowStore::Row currentRow = current_ >= 0 ? rows_[current_] : nullptr;
    emit aboutToReset();
    sortedOrders_.keep(std::exchange(rows_, std::move(order)), column);
    const auto found = std::find(rows_.begin(), rows_.end(), currentRow);
    current_ = rows_.empty() ? -1 : found == rows_.end() ? 0 : int(found - rows_.begin());
    emit reset();
    emit currentChanged(current_);
}

void Query::setState(State state) {
    state_ = state;
    emit stateChanged();
}

void Query::addLink(DataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void Query::removeLink(DataLink* link) {
    std::erase(links_, link);
}

void Query::loaded(const ComponentResolver& resolve) {
    loading_ = false;
    if (!connectionName_.isEmpty())
        connection_ = qobject_cast<Connection*>(resolve(connectionName_));
    if (activeWhenLoaded_)
        guarded([this] { open(); });
}
