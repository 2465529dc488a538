/*
 * Feeds a Qt table view from one JournalReport held by the model. The constructor installs an
 * empty report, so the overrides can read report_ before setReport has run, and they do so without
 * a null check. The column count comes from the report, so it can change when one report replaces
 * another.
 */
#include "reports/JournalModel.h"

JournalModel::JournalModel(QObject* parent)
    : QAbstractTableModel(parent)
    , report_(std::make_unique<JournalReport>(std::vector<JournalEntry>(), JournalFilter(),
                                              QDateTime::currentDateTime())) {}

JournalModel::~JournalModel() = default;

// The old report is destroyed here, so an entry needed afterwards has to be copied first, as
// JournalPresenter::restore does.
void JournalModel::setReport(std::unique_ptr<JournalReport> report) {
    beginResetModel();
    report_ = std::move(report);
    endResetModel();
}

int JournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : report_->entryCount();
}

int JournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : report_->columnCount();
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
    // The report indexes its rows and columns unchecked, so an index out of range must stop here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const std::string_view text = report_->text(index.row(), index.column());
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    if (role == Qt::TextAlignmentRole && index.column() == JournalReport::Key)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < report_->columnCount())
        return JournalReport::heading(section);
    // Vertical headers fall through to Qt's default, which numbers the rows from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}
