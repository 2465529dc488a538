#include "controls/QueryModel.h"

#include "db/Error.h"
#include "db/Query.h"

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
    endResetModel();
    if (!query_)
        return;
    connect(query_, &Query::aboutToReset, this, [this] {
        ++changingRows_;
        beginResetModel();
    });
    connect(query_, &Query::reset, this, [this] {
        markedRow_ = -1;
        endResetModel();
        --changingRows_;
    });
    connect(query_, &Query::rowsAboutToBeAppended, this, [this](int first, int last) {
        ++changingRows_;
        beginInsertRows({}, first, last);
    });
    connect(query_, &Query::rowsAppended, this, [this] {
        endInsertRows();
        --changingRows_;
    });
    connect(query_, &Query::rowAboutToBeInserted, this, [this](int row) {
        ++changingRows_;
        beginInsertRows({}, row, row);
    });
    connect(query_, &Query::rowInserted, this, [this] {
        endInsertRows();
        --changingRows_;
    });
    connect(query_, &Query::rowAboutToBeRemoved, this, [this](int row) {
        if (markedRow_ == row)
            markedRow_ = -1;
        else if (markedRow_ > row)
            --markedRow_;
        ++changingRows_;
        beginRemoveRows({}, row, row);
    });
    connect(query_, &Query::rowRemoved, this, [this] {
        endRemoveRows();
        --changingRows_;
    });
    connect(query_, &Query::rowChanged, this, [this](int row) {
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(query_, &Query::currentChanged, this, [this](int row) { markRow(row); });
    connect(query_, &Query::stateChanged, this, [this] { markRow(query_->currentRow()); });
}

// Repaints the indicator of the row that was marked and of the row now current.
void QueryModel::markRow(int row) {
    const int previous = markedRow_;
    markedRow_ = row;
    const int rows = rowCount();
    if (previous >= 0 && previous < rows && previous != row)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0 && row < rows)
        emit headerDataChanged(Qt::Vertical, row, row);
}

int QueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_ ? 0 : query_->recordCount();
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
    const int row = index.row();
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
    if (section != query_->currentRow())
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
        query_->moveTo(index.row());
        if (!query_->editing())
            query_->edit();
        query_->setText(index.column(), text);
    });
}
