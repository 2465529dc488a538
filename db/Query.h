#pragma once

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Loadable.h"
#include "db/RecordBuffer.h"
#include "db/RowOrder.h"
#include "db/RowStore.h"
#include "db/RowWriter.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

class Connection;
class DataLink;

// A data set over one SQL statement. Opening reads the whole result into
// memory (a static snapshot); the user browses, edits, inserts and deletes
// rows of that snapshot, and every post or delete is written to the database
// at once with one statement. The record being edited or inserted is a buffer
// of changed values beside the stored row; post writes it, cancel drops it.
//
// A query that reads in slices shows its first rows at once: opening reads
// them, and whoever shows the query reads the rest with readMore() between
// the window's events. The result stays the snapshot of the moment it opened
// (the engine's read stays open until the last row). Whatever needs every row
// (a sort, a write, another statement on the connection) first finishes the
// reading; a new statement or closing ends it where it stands.
class Query : public QObject, public Loadable, private ReadInProgress {
    Q_OBJECT
    Q_PROPERTY(QString connection READ connectionName WRITE setConnection)
    Q_PROPERTY(QString sql READ sql WRITE setSql)
    Q_PROPERTY(bool active READ active WRITE setActive)
    Q_PROPERTY(bool readsInSlices READ readsInSlices WRITE setReadsInSlices)

public:
    enum class State { Closed, Browse, Edit, Insert };

    explicit Query(QObject* parent = nullptr);
    ~Query() override;

    const QString& connectionName() const { return connectionName_; }
    void setConnection(const QString& name) { connectionName_ = name; }
    // The connection the name resolved to, so that others can read the same
    // database; null until the query has loaded with one.
    Connection* database() const { return connection_; }

    const QString& sql() const { return sql_; }
    // New SQL text closes the query and forgets the parameters.
    void setSql(const QString& sql);
    // Binds a value to ":name" in the SQL text. A null string binds no value.
    void setParameter(const QString& name, const QString& value);

    // How many rows opening reads before it shows them when the query reads
    // in slices; the rows read after them are shown in batches of at least as many.
    static constexpr int firstSliceRows = 5000;
    bool readsInSlices() const { return readsInSlices_; }
    void setReadsInSlices(bool value) { readsInSlices_ = value; }
    // Rows of the open result remain to be read.
    bool readingRows() const { return reading_ != nullptr; }
    // Reads rows until the time has passed or the result ends; true while rows
    // remain. The rows read are shown once they are an eighth of those shown
    // and a quarter of a second has passed since rows were last shown, or
    // when the reading ends.
    bool readMore(std::chrono::steady_clock::time_point until);
    // Reads every row that remains, giving the windows their turn between
    // slices as a statement's wait does.
    void finishReading() override;
    // The rows are only part of the result: its reading ended before the last
    // row, for a failure or because the connection closed under it. The next
    // result opened is whole again, unless its own reading ends early.
    bool partial() const { return partial_; }
    // The failure that ended the reading early; null when the connection
    // closed under it.
    std::exception_ptr readingFailure() const { return readingFailure_; }

    bool active() const { return state_ != State::Closed; }
    void setActive(bool value);
    void open();
    // Opens the query on other SQL and its parameters. The rows stay until the
    // new statement has run: one that cannot run because another program
    // holds the database leaves the rows, the SQL and its parameters as they
    // were; any other failure closes the query, as opening it would.
    void reopen(const QString& sql, const QMap<QString, QString>& parameters);
    // Frees the snapshot; a record being edited or inserted is dropped.
    void close();

    State state() const { return state_; }
    bool editing() const { return state_ == State::Edit || state_ == State::Insert; }
    bool modified() const { return record_.modified(); }
    // The record's values wait after the user was told that its stored row
    // changed or went away elsewhere: posting them again writes them over,
    // cancelling drops them.
    bool conflicted() const { return record_.conflicted(); }

    const std::vector<Field>& fields() const { return fields_; }
    const Field* findField(const QString& name) const;
    const Field& fieldByName(const QString& name) const;

    int recordCount() const { return int(rows_.size()); }
    int currentRow() const { return current_; }
    // Makes another row current: a changed pending record is posted first,
    // an unchanged one dropped. A failed post keeps the record current.
    void moveTo(int row);

    // A cell as the user sees it: the pending values for the record being edited.
    Cell cell(int row, int column) const;
    // A cell as the database holds it, leaving out the pending values; none for a new row.
    Cell storedCell(int row, int column) const;
    // A number that every row whose stored cell of the column holds the same
    // value, kept once for them all, shares; none for a cell kept in its row
    // and for the record being edited. What depends only on a cell's value is
    // then worked out once for each value.
    std::optional<std::uint32_t> valueNumber(int row, int column) const;
    QString displayText(int row, int column) const;
    QString text(int column) const;
    // Writes typed text into a field of the record being edited or inserted.
    void setText(int column, const QString& text);

    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void remove();
    // Orders the rows in memory by one bracketed column name ("[Name]").
    void sort(const QString& key);

    // The data sources over this query, which tell their controls to write typed text.
    void addLink(DataLink* link);
    void removeLink(DataLink* link);

    void loaded(const ComponentResolver& resolve) override;

signals:
    void aboutToReset();
    void reset();
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended();
    // Rows remain to be read after the first ones, until readingFinished():
    // with the last row read, or ended where it stood.
    void readingStarted();
    void readingFinished(bool lastRowRead);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentChanged(int row);
    void stateChanged();

private:
    // Where the data set stands: what announce() compares against.
    struct Position {
        State state;
        int current;
    };

    // A statement that has run, ready to give its rows.
    struct Result {
        std::unique_ptr<ResultReader> reader;
        std::vector<Field> fields;
    };

    DatabaseError datasetError(const QString& message) const;
    Result run(const QString& sql, const QMap<QString, QString>& parameters);
    // Takes the result's rows in place of any the query holds.
    void load(Result result);
    void showArrivedRows();
    // Ends the reading where it stands; the rows read so far stay.
    void stopReading() override;
    // Keeps the rows read so far as a partial result, for the failure.
    void breakReading(std::exception_ptr failure);
    void endReading(bool lastRowRead);
    // Ends the reading without telling of it; true when there was one.
    bool dropReading();
    void requireActive() const;
    Position position() const;
    void announce(Position before, bool recordReplaced = false);
    void insertAt(int row);
    // Posts a changed pending record or drops an unchanged one; true when a new row was dropped.
    bool checkBrowseMode();
    void updateRecordFromControls();
    void writePending();
    RowWriter::StoredRow storedRow(RowStore::Row row) const;
    RowStore::Row keep(const RowWriter::WrittenRow& written);
    std::unique_ptr<RowWriter> writer();
    [[noreturn]] void postConflict(const std::optional<RowWriter::WrittenRow>& now);
    void dropCurrentRow();
    void freeRows();
    void forgetStoredValues();
    void showOrder(std::vector<RowStore::Row> order, int column);

    QString connectionName_;
    QPointer<Connection> connection_;
    QString sql_;
    QMap<QString, QString> parameters_;
    bool loading_ = true;
    bool activeWhenLoaded_ = false;

    State state_ = State::Closed;
    std::vector<Field> fields_;
    RowStore store_;
    // The columns the store's dictionaries hold the values of; a result of
    // the same columns keeps them.
    std::vector<QString> storedColumns_;
    std::vector<RowStore::Row> rows_; // in the order shown; nullptr for the row being inserted
    int current_ = -1;
    RecordBuffer record_; // the record being edited or inserted
    std::vector<DataLink*> links_;
    bool readsInSlices_ = false;
    std::unique_ptr<ResultReader> reading_; // the open result while rows remain
    bool partial_ = false;
    std::exception_ptr readingFailure_;
    // Rows read and not yet shown. They are shown in batches that grow with
    // the rows shown, an eighth of them at least: a grid lays every row out
    // anew after each batch, which one batch a slice would make quadratic
    // over a read of millions of rows.
    std::vector<RowStore::Row> arrived_;
    // Each time rows are shown, the grid lays itself out and paints, a few
    // milliseconds each: at most four times a second, a reading of a million
    // rows shows them a few times, not at every slice.
    static constexpr std::chrono::milliseconds showInterval{250};
    std::chrono::steady_clock::time_point shownAt_;
    // Any change to the stored rows forgets the orders worked out for them.
    RowOrders sortedOrders_;
};
