#include "controls/QueryModel.h"

#include "db/Error.h"
#include "db/Query.h"

#include <algorithm>
#include <numeric>

namespace {

// A zero character ends a text where it is painted, and the rest of the
// value would not show: the cell shows it as a mark of its own.
QString visible(QString text) {
    return text.replace(QChar(0), QChar(0x2400));
}

} // namespace

QueryModel::QueryModel(QObject* parent)
    : QAbstractTableModel(parent) {}

void QueryModel::setQuery(Query* query) {
    beginResetModel();
    if (query_)
        query_->disconnect(this);
    query_ = query;
    markedRow_ = -1;
    narrowed_ = false;
    shown_.clear();
    endResetModel();
    if (!query_)
        return;
    connect(query_, &Query::aboutToReset, this, [this] {
        ++changingRows_;
        beginResetModel();
    });
    // A sort shows the rows in another order: those that meet the condition
    // are then looked for again, in the new order, the windows answering
    // meanwhile. Until they are found the grid shows none of them: the places
    // of the rows it showed hold other rows now.
    connect(query_, &Query::reset, this, [this] {
        markedRow_ = -1;
        if (narrowed_) {
            shown_.clear();
            endResetModel();
            std::vector<int> found = meetingCondition(condition_, false, WhileLooking::Answer);
            beginResetModel();
            shown_ = std::move(found);
        }
        endResetModel();
        --changingRows_;
        emit shownRowsChanged();
    });
    connect(query_, &Query::rowsAboutToBeAppended, this, [this](int first, int last) {
        ++changingRows_;
        if (narrowed_)
            appendedFrom_ = first;
        else
            beginInsertRows({}, first, last);
    });
    connect(query_, &Query::rowsAppended, this, [this] {
        if (narrowed_) {
            std::vector<int> arrived(std::size_t(query_->recordCount() - appendedFrom_));
            std::iota(arrived.begin(), arrived.end(), appendedFrom_);
            const std::vector<int> found = matchingRows(*query_, condition_, &arrived);
            if (!found.empty()) {
                beginInsertRows({}, int(shown_.size()), int(shown_.size() + found.size()) - 1);
                shown_.insert(shown_.end(), found.begin(), found.end());
                endInsertRows();
            }
        } else {
            endInsertRows();
        }
        --changingRows_;
        emit shownRowsChanged();
    });
    connect(query_, &Query::rowAboutToBeInserted, this, &QueryModel::rowAboutToBeInserted);
    connect(query_, &Query::rowInserted, this, &QueryModel::rowInserted);
    connect(query_, &Query::rowAboutToBeRemoved, this, &QueryModel::rowAboutToBeRemoved);
    connect(query_, &Query::rowRemoved, this, &QueryModel::rowRemoved);
    connect(query_, &Query::rowChanged, this, [this](int row) {
        const int shown = shownRow(row);
        if (shown >= 0)
            emit dataChanged(index(shown, 0), index(shown, columnCount() - 1));
    });
    connect(query_, &Query::currentChanged, this, [this](int row) { markRow(row); });
    connect(query_, &Query::stateChanged, this, [this] { markRow(query_->currentRow()); });
    // A query bound once it is open shows its rows from now on.
    emit shownRowsChanged();
}

// The record being inserted is shown whatever it holds: it is the one being typed.
std::vector<int> QueryModel::meetingCondition(const RowCondition& condition, bool amongShown,
                                              WhileLooking meanwhile) const {
    std::vector<int> rows = matchingRows(*query_, condition, amongShown ? &shown_ : nullptr, meanwhile);
    const int current = query_->currentRow();
    if (query_->state() == Query::State::Insert && current >= 0) {
        const auto place = std::lower_bound(rows.begin(), rows.end(), current);
        if (place == rows.end() || *place != current)
            rows.insert(place, current);
    }
    return rows;
}

void QueryModel::narrow(const RowCondition& condition) {
    if (!query_ || (!condition.narrows() && !narrowed_))
        return;
    const bool amongShown = narrowed_ && condition.within(condition_);
    // Looked for before the model changes: the windows paint the rows as they
    // stand while the rows are looked at.
    std::vector<int> found = condition.narrows()
                                 ? meetingCondition(condition, amongShown, WhileLooking::Answer)
                                 : std::vector<int>();
    condition_ = condition;
    ++changingRows_;
    beginResetModel();
    narrowed_ = condition.narrows();
    shown_ = std::move(found);
    markedRow_ = -1;
    endResetModel();
    --changingRows_;
    emit shownRowsChanged();
}

int QueryModel::queryRow(int shownRow) const {
    if (!narrowed_)
        return shownRow;
    return shownRow >= 0 && shownRow < int(shown_.size()) ? shown_[std::size_t(shownRow)] : -1;
}

int QueryModel::shownRow(int queryRow) const {
    if (!narrowed_)
        return queryRow >= 0 && queryRow < rowCount() ? queryRow : -1;
    const auto place = std::lower_bound(shown_.begin(), shown_.end(), queryRow);
    return place != shown_.end() && *place == queryRow ? int(place - shown_.begin()) : -1;
}

// A row inserted into the query moves the rows after it on by one; the new
// record is shown where it stands among them.
void QueryModel::rowAboutToBeInserted(int row) {
    ++changingRows_;
    if (!narrowed_) {
        beginInsertRows({}, row, row);
        return;
    }
    const int place = int(std::lower_bound(shown_.begin(), shown_.end(), row) - shown_.begin());
    beginInsertRows({}, place, place);
}

void QueryModel::rowInserted(int row) {
    if (narrowed_) {
        const auto place = std::lower_bound(shown_.begin(), shown_.end(), row);
        std::for_each(place, shown_.end(), [](int& shown) { ++shown; });
        shown_.insert(place, row);
    }
    endInsertRows();
    --changingRows_;
    emit shownRowsChanged();
}

void QueryModel::rowAboutToBeRemoved(int row) {
    const int shown = shownRow(row);
    if (markedRow_ == row)
        markedRow_ = -1;
    else if (markedRow_ > row)
        --markedRow_;
    ++changingRows_;
    removedAt_ = shown;
    if (shown >= 0)
        beginRemoveRows({}, shown, shown);
}

void QueryModel::rowRemoved(int row) {
    if (narrowed_) {
        auto place = std::lower_bound(shown_.begin(), shown_.end(), row);
        if (place != shown_.end() && *place == row)
            place = shown_.erase(place);
        std::for_each(place, shown_.end(), [](int& shown) { --shown; });
    }
    if (removedAt_ >= 0)
        endRemoveRows();
    removedAt_ = -1;
    --changingRows_;
    emit shownRowsChanged();
}

// Repaints the indicator of the row that was marked and of the row now current.
void QueryModel::markRow(int row) {
    const int previous = shownRow(markedRow_);
    markedRow_ = row;
    const int current = shownRow(row);
    if (previous >= 0 && previous != current)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (current >= 0)
        emit headerDataChanged(Qt::Vertical, current, current);
}

int QueryModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !query_)
        return 0;
    return narrowed_ ? int(shown_.size()) : query_->recordCount();
}

int QueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_ ? 0 : int(query_->fields().size());
}

// A cell shows at most the first characters of its value, and "…" after
// them: laying out a megabyte of text on every paint would freeze the window.
// A zero character in it shows as "␀".
// The cell's editor gets the whole value. After a conflict the row shows what
// the database now holds; the values that wait for the user's choice are in
// the editor.
QVariant QueryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = queryRow(index.row());
    const int column = index.column();
    if (role == Qt::EditRole)
        return query_->displayText(row, column);
    const bool stored =
        query_->conflicted() && row == query_->currentRow() && query_->state() == Query::State::Edit;
    const Cell value = stored ? query_->storedCell(row, column) : query_->cell(row, column);
    if (!value || value->size() <= shownBytes)
        return visible(query_->fields()[std::size_t(column)].displayText(value));
    std::size_t end = shownBytes;
    while (end > 0 && (static_cast<unsigned char>((*value)[end]) & 0xC0) == 0x80)
        --end;
    return visible(query_->fields()[std::size_t(column)].displayText(value->substr(0, end))) + u'…';
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !query_)
        return {};
    if (orientation == Qt::Horizontal)
        return section < columnCount() ? query_->fields()[section].name : QVariant();
    if (queryRow(section) != query_->currentRow())
        return QString();
    switch (query_->state()) {
    case Query::State::Edit:
        return QString::fromUtf8(editMark);
    case Query::State::Insert:
        return QString::fromUtf8(insertMark);
    default:
        return QString::fromUtf8(currentMark);
    }
}

Qt::ItemFlags QueryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && !readOnly_ && !query_->fields()[index.column()].readOnly)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool QueryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || readOnly_)
        return false;
    const QString text = value.toString();
    if (text == data(index, Qt::EditRole).toString() && !query_->editing())
        return false;
    return guarded([&] {
        query_->moveTo(queryRow(index.row()));
        if (!query_->editing())
            query_->edit();
        query_->setText(index.column(), text);
    });
}
