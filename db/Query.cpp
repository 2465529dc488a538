#include "db/Query.h"

#include "db/Connection.h"
#include "db/DataLink.h"
#include "db/Error.h"
#include "db/KeptMemory.h"
#include "db/LargeMemory.h"
#include "db/RowWriter.h"
#include "db/WhileAnswering.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

Query::Query(QObject* parent)
    : QObject(parent) {}

namespace {

// How many rows are read between two looks at the clock or the count.
constexpr int rowsPerCheck = 256;

// Adds rows of the result to the store and to the list, in runs, for as long
// as more() says so after each run; false once the result has ended.
template <typename More>
bool readRows(ResultReader& reader, RowStore& store, std::vector<RowStore::Row>& into, More more) {
    do {
        if (!reader.addRows(store, into, rowsPerCheck))
            return false;
    } while (more());
    return true;
}

} // namespace

Query::~Query() {
    if (!reading_)
        return;
    if (connection_)
        connection_->removeReadInProgress(this);
    endKeptMemoryHold();
}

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

Query::Position Query::position() const {
    return {state_, current_};
}

// Every change of state or of the current record ends here, after the rows
// themselves have been announced, so that controls always hear of it in one
// order: the current record first, then the state. A record that changed in
// place (a new order, a new result) counts as a move.
void Query::announce(Position before, bool recordReplaced) {
    if (recordReplaced || current_ != before.current)
        emit currentChanged(current_);
    if (state_ != before.state)
        emit stateChanged();
}

void Query::open() {
    if (active())
        return;
    load(run(sql_, parameters_));
}

void Query::reopen(const QString& sql, const QMap<QString, QString>& parameters) {
    // The reading ends before the statement runs, and is told of once it is
    // known whether its rows stay: they do when another program holds the
    // database, and then they are only part of the result.
    const bool wasReading = dropReading();
    Result result;
    try {
        result = run(sql, parameters);
    } catch (const DatabaseBusy&) {
        if (wasReading) {
            partial_ = true;
            readingFailure_ = std::current_exception();
            emit readingFinished(false);
        }
        throw;
    } catch (...) {
        if (wasReading)
            emit readingFinished(false);
        close();
        throw;
    }
    if (wasReading)
        emit readingFinished(false);
    close();
    sql_ = sql;
    parameters_ = parameters;
    load(std::move(result));
}

Query::Result Query::run(const QString& sql, const QMap<QString, QString>& parameters) {
    if (!connection_)
        throw datasetError(QStringLiteral("Missing Connection or ConnectionString"));
    connection_->open();
    Result result{connection_->engine().prepare(sql), {}};
    for (auto parameter = parameters.cbegin(); parameter != parameters.cend(); ++parameter) {
        const Value value = parameter.value().isNull() ? Value() : Value(parameter.value().toUtf8());
        if (!result.reader->bindNamed(parameter.key(), value))
            throw datasetError(QStringLiteral("Parameter '%1' not found").arg(parameter.key()));
    }
    result.fields = result.reader->fields();
    return result;
}

void Query::load(Result result) {
    const Position before = position();
    emit aboutToReset();
    fields_ = std::move(result.fields);
    record_.clear(int(fields_.size()));
    sortedOrders_.clear();
    std::vector<QString> columns;
    for (const Field& field : fields_)
        columns.push_back(field.name);
    if (columns == storedColumns_) {
        store_.clear();
    } else {
        store_.reset(int(fields_.size()));
        storedColumns_ = std::move(columns);
    }
    bool rowsRemain = false;
    try {
        rowsRemain = readRows(*result.reader, store_, rows_,
                              [this] { return !readsInSlices_ || recordCount() < firstSliceRows; });
    } catch (...) {
        freeRows();
        emit reset();
        throw;
    }
    partial_ = false;
    readingFailure_ = nullptr;
    if (rowsRemain) {
        reading_ = std::move(result.reader);
        shownAt_ = std::chrono::steady_clock::now();
        connection_->addReadInProgress(this);
        holdKeptMemory();
    } else {
        releaseKeptMemoryLater();
    }
    current_ = rows_.empty() ? -1 : 0;
    state_ = State::Browse;
    emit reset();
    announce(before, true);
    if (rowsRemain)
        emit readingStarted();
}

bool Query::readMore(std::chrono::steady_clock::time_point until) {
    if (!reading_)
        return false;
    bool rowsRemain = false;
    try {
        rowsRemain = readRows(*reading_, store_, arrived_,
                              [until] { return std::chrono::steady_clock::now() < until; });
    } catch (...) {
        breakReading(std::current_exception());
        throw;
    }
    if (!rowsRemain)
        endReading(true);
    else if (arrived_.size() >= std::max(std::size_t(firstSliceRows), rows_.size() / 8) &&
             std::chrono::steady_clock::now() - shownAt_ >= showInterval)
        showArrivedRows();
    return rowsRemain;
}

// Whatever needs every row waits for them as for a statement: the windows
// paint the rows as they arrive and answer, and the command acts once all are in.
void Query::finishReading() {
    while (readMore(std::chrono::steady_clock::now() + answerEvery))
        Connection::waiting();
}

// The connection closes under the reading.
void Query::stopReading() {
    if (reading_)
        breakReading(nullptr);
}

void Query::breakReading(std::exception_ptr failure) {
    partial_ = true;
    readingFailure_ = std::move(failure);
    endReading(false);
}

void Query::endReading(bool lastRowRead) {
    if (dropReading())
        emit readingFinished(lastRowRead);
}

bool Query::dropReading() {
    if (!reading_)
        return false;
    showArrivedRows();
    reading_.reset();
    if (connection_)
        connection_->removeReadInProgress(this);
    endKeptMemoryHold();
    return true;
}

// Rows that arrive go after those shown; the first ones become current.
void Query::showArrivedRows() {
    if (arrived_.empty())
        return;
    const int first = recordCount();
    // Whoever shows the rows is told of them only once they have their place.
    // The place grows by doubling, as rows arrive in batches of an eighth or
    // more of those shown: growing by exactly what arrived would copy every
    // row to fresh memory at each showing.
    const std::size_t shown = rows_.size() + arrived_.size();
    if (shown > rows_.capacity())
        rows_.reserve(std::max(shown, 2 * rows_.capacity()));
    emit rowsAboutToBeAppended(first, first + int(arrived_.size()) - 1);
    rows_.insert(rows_.end(), arrived_.begin(), arrived_.end());
    arrived_.clear();
    shownAt_ = std::chrono::steady_clock::now();
    emit rowsAppended();
    if (current_ < 0) {
        const Position before = position();
        current_ = 0;
        announce(before, true);
    }
}

void Query::close() {
    // Rows read and not yet shown go with the rest: showing them first would
    // only lay the grid out once more.
    arrived_.clear();
    endReading(false);
    partial_ = false;
    readingFailure_ = nullptr;
    if (!active())
        return;
    const Position before = position();
    emit aboutToReset();
    sortedOrders_.clear();
    freeRows();
    record_.clear(0);
    current_ = -1;
    state_ = State::Closed;
    emit reset();
    announce(before, true);
}

// Gives the rows back. The memory that held them stays kept for a query that
// opens again, as a search closes its query and opens it again, until no
// read has wanted it for a while.
void Query::freeRows() {
    rows_.clear();
    rows_.shrink_to_fit();
    arrived_.clear();
    arrived_.shrink_to_fit();
    store_.clear();
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application,
            [self = QPointer<Query>(this)] {
                // A statement that waits may be opening the query anew.
                if (self && !self->active() && !Connection::statementWaiting())
                    self->forgetStoredValues();
                releaseKeptMemoryLater();
            },
            Qt::QueuedConnection);
    else
        releaseKeptMemory();
    fields_.clear();
}

// A query left closed gives back the values its dictionaries kept for a next
// result.
void Query::forgetStoredValues() {
    store_.reset(0);
    storedColumns_.clear();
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
    if (row == current_ && editing() && record_.changed(column))
        return record_.cell(column);
    return storedCell(row, column);
}

Cell Query::storedCell(int row, int column) const {
    const RowStore::Row stored = rows_[row];
    if (!stored)
        return std::nullopt;
    return store_.cell(stored, column);
}

std::optional<std::uint32_t> Query::valueNumber(int row, int column) const {
    const RowStore::Row stored = rows_[row];
    if (!stored || (row == current_ && editing()))
        return std::nullopt;
    return store_.keptId(stored, column);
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
    const std::optional<Value> value = field.fromText(text);
    if (!value)
        throw ConversionError(connection_->rules().notConvertibleText(field, text));
    record_.set(column, *value);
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
    const Position before = position();
    current_ = row;
    announce(before);
}

bool Query::checkBrowseMode() {
    updateRecordFromControls();
    if (record_.modified()) {
        writePending();
        return false;
    }
    const bool dropsNewRow = state_ == State::Insert;
    cancel();
    return dropsNewRow;
}

void Query::updateRecordFromControls() {
    const auto links = links_;
    for (DataLink* link : links)
        link->updateRecord();
}

void Query::insertAt(int row) {
    requireActive();
    finishReading();
    if (editing()) {
        const int pending = current_;
        if (checkBrowseMode() && pending < row)
            --row;
    }
    row = std::clamp(row, 0, recordCount());
    const Position before = position();
    emit rowAboutToBeInserted(row);
    rows_.insert(rows_.begin() + row, nullptr);
    current_ = row;
    record_.clear(int(fields_.size()));
    state_ = State::Insert;
    emit rowInserted(row);
    announce(before, true);
}

void Query::insert() {
    insertAt(std::max(current_, 0));
}

void Query::append() {
    requireActive();
    finishReading();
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
    const Position before = position();
    record_.clear(int(fields_.size()));
    state_ = State::Edit;
    announce(before);
}

void Query::post() {
    if (!editing())
        throw datasetError(QStringLiteral("Dataset not in edit or insert mode"));
    updateRecordFromControls();
    writePending();
}

RowWriter::StoredRow Query::storedRow(RowStore::Row row) const {
    RowWriter::StoredRow cells(fields_.size());
    if (row)
        for (std::size_t column = 0; column < cells.size(); ++column)
            cells[column] = {store_.cell(row, int(column)), store_.storage(row, int(column))};
    return cells;
}

RowStore::Row Query::keep(const RowWriter::WrittenRow& written) {
    std::vector<Cell> cells(written.size());
    std::vector<Storage> storage(written.size());
    for (std::size_t column = 0; column < written.size(); ++column) {
        if (written[column].value)
            cells[column] =
                std::string_view(written[column].value->constData(), written[column].value->size());
        storage[column] = written[column].storage;
    }
    sortedOrders_.clear();
    return store_.add(cells.data(), storage.data());
}

// A write goes to the file that is at the database's path now: the
// connection reopens it if it was replaced, and refuses when it is gone.
std::unique_ptr<RowWriter> Query::writer() {
    connection_->open();
    return connection_->engine().rowWriter(fields_);
}

void Query::writePending() {
    const EngineActionScope saving(EngineAction::Save);
    for (const Field& field : fields_) {
        if (field.required && !cell(current_, field.index)) {
            for (DataLink* link : links_)
                link->focusField(field.index);
            throw DatabaseError(QStringLiteral("Field '%1' must have a value").arg(field.name));
        }
    }
    const std::unique_ptr<RowWriter> rowWriter = writer();
    RowWriter::WrittenRow written;
    if (state_ == State::Insert) {
        written = rowWriter->insert(record_);
    } else {
        const RowWriter::StoredRow stored = storedRow(rows_[current_]);
        std::optional<RowWriter::WrittenRow> updated = rowWriter->update(stored, record_);
        if (!updated)
            postConflict(rowWriter->read(stored));
        written = std::move(*updated);
    }

    const Position before = position();
    rows_[current_] = keep(written);
    record_.clear(int(fields_.size()));
    state_ = State::Browse;
    emit rowChanged(current_);
    announce(before);
}

// Another workstation changed or deleted the row being edited. The grid
// shows the row as it is now and the user's values wait in the record, so
// that nothing is lost and nothing is written over without the user knowing.
void Query::postConflict(const std::optional<RowWriter::WrittenRow>& now) {
    const Position before = position();
    if (now) {
        rows_[current_] = keep(*now);
        record_.markConflicted();
        emit rowChanged(current_);
        throw RowChangedElsewhere(false, connection_->rules());
    }
    // The row is gone: what it held and what was typed become a new record.
    for (const Field& field : fields_) {
        if (!field.readOnly && !record_.changed(field.index)) {
            const Cell value = storedCell(current_, field.index);
            record_.set(field.index,
                        value ? Value(QByteArray(value->data(), qsizetype(value->size()))) : Value());
        }
    }
    record_.markConflicted();
    rows_[current_] = nullptr;
    sortedOrders_.clear();
    state_ = State::Insert;
    emit rowChanged(current_);
    announce(before);
    throw RowDeletedElsewhere(false, connection_->rules());
}

void Query::cancel() {
    if (!editing())
        return;
    const Position before = position();
    record_.clear(int(fields_.size()));
    if (state_ == State::Insert) {
        const int row = current_;
        emit rowAboutToBeRemoved(row);
        rows_.erase(rows_.begin() + row);
        state_ = State::Browse;
        emit rowRemoved(row);
        current_ = std::min(row, recordCount() - 1);
        announce(before, true);
        return;
    }
    state_ = State::Browse;
    emit rowChanged(current_);
    announce(before);
}

void Query::remove() {
    requireActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (rows_.empty())
        throw datasetError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const EngineActionScope deleting(EngineAction::Delete);
    const std::unique_ptr<RowWriter> rowWriter = writer();
    const RowWriter::StoredRow stored = storedRow(rows_[current_]);
    if (rowWriter->remove(stored)) {
        dropCurrentRow();
        return;
    }
    const std::optional<RowWriter::WrittenRow> now = rowWriter->read(stored);
    if (!now) {
        dropCurrentRow();
        throw RowDeletedElsewhere(true, connection_->rules());
    }
    const Position before = position();
    rows_[current_] = keep(*now);
    record_.clear(int(fields_.size()));
    state_ = State::Browse;
    emit rowChanged(current_);
    announce(before);
    throw RowChangedElsewhere(true, connection_->rules());
}

void Query::dropCurrentRow() {
    const Position before = position();
    const int row = current_;
    record_.clear(int(fields_.size()));
    state_ = State::Browse;
    emit rowAboutToBeRemoved(row);
    rows_.erase(rows_.begin() + row);
    sortedOrders_.clear();
    emit rowRemoved(row);
    current_ = std::min(row, recordCount() - 1);
    announce(before, true);
}

void Query::sort(const QString& key) {
    requireActive();
    QString name = key.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    const Field& field = fieldByName(name);
    finishReading();
    cancel();
    // The order is worked out beside the windows, which paint the rows as
    // they stand meanwhile; only then do the rows change, here.
    std::vector<RowStore::Row> order;
    runAnswering([&] { order = sortedOrders_.take(field, rows_, store_); });
    showOrder(std::move(order), field.index);
}

// Shows the rows in the order of a column, handing the order it replaces to
// the kept ones; the current record stays current.
void Query::showOrder(std::vector<RowStore::Row> order, int column) {
    const RowStore::Row currentRow = current_ >= 0 ? rows_[current_] : nullptr;
    const Position before = position();
    emit aboutToReset();
    sortedOrders_.keep(std::exchange(rows_, std::move(order)), column);
    const auto found = std::find(rows_.begin(), rows_.end(), currentRow);
    current_ = rows_.empty() ? -1 : found == rows_.end() ? 0 : int(found - rows_.begin());
    emit reset();
    announce(before, true);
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
