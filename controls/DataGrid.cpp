#include "controls/DataGrid.h"

#include "controls/CellPainter.h"
#include "controls/DataSource.h"
#include "controls/FieldValidator.h"
#include "controls/ProgressLog.h"
#include "db/Error.h"
#include "db/Query.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <limits>
#include <utility>

namespace {

// The in-place editor of a cell holds the whole stored value, and takes
// what the field's type and size allow, as a data-aware edit does.
class FieldDelegate : public QStyledItemDelegate {
public:
    FieldDelegate(DataGrid* grid)
        : QStyledItemDelegate(grid)
        , grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        editor->setMaxLength(std::numeric_limits<int>::max());
        auto* validator = new FieldValidator(editor);
        if (const Query* dataSet = grid_->query())
            validator->setField(dataSet->fields()[std::size_t(index.column())]);
        editor->setValidator(validator);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        const QString value = index.data(Qt::EditRole).toString();
        static_cast<const FieldValidator*>(line->validator())->setShown(value);
        line->setText(value);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cells_.paint(painter, cell);
    }

private:
    DataGrid* grid_;
    CellPainter cells_;
};

} // namespace

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent)
    , DataAware(this) {
    setModel(&model_);
    setItemDelegate(new FieldDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setWordWrap(false);
    // Fixed row heights: sizing rows to their contents would read every row.
    QHeaderView* indicator = verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(fontMetrics().height() + 4);
    indicator->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("▶")) + 8);
    indicator->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    setReadOnly(true);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { rowChosen(current); });
    // Rows that arrive are laid out at once: a layout left for the next paint
    // makes that paint ask for another.
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { executeDelayedItemsLayout(); });
    connect(&model_, &QueryModel::shownRowsChanged, this,
            [this] { emit shownRowsChanged(model_.rowCount(), query() ? query()->recordCount() : 0); });
}

void DataGrid::setReadOnly(bool value) {
    readOnly_ = value;
    model_.setReadOnly(value);
    setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                          : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
}

void DataGrid::attach(Query* dataSet) {
    // Before the model: once it announces a reset, the header has forgotten the widths.
    if (dataSet)
        connect(dataSet, &Query::aboutToReset, this, &DataGrid::keepColumnWidths);
    model_.setQuery(dataSet);
    reading_.follow(dataSet);
    if (!dataSet)
        return;
    connect(dataSet, &Query::reset, this, &DataGrid::sizeColumns);
    connect(dataSet, &Query::currentChanged, this, &DataGrid::followQuery);
    connect(dataSet, &Query::aboutToReset, this, &DataGrid::forgetNumbers);
    connect(dataSet, &Query::rowsAppended, this, &DataGrid::measureNumbers);
    // A row saved or deleted among the measured ones moves the rows after it.
    connect(dataSet, &Query::rowInserted, this,
            [this](int row) { numbersMeasured_ += row < numbersMeasured_; });
    connect(dataSet, &Query::rowRemoved, this,
            [this](int row) { numbersMeasured_ -= row < numbersMeasured_; });
    connect(dataSet, &Query::readingFinished, this, &DataGrid::widenNumberColumns);
    sizeColumns();
    followQuery(dataSet->currentRow());
}

// A closed result has no columns; the widths of the last open one are kept for the next.
void DataGrid::keepColumnWidths() {
    if (model_.columnCount() == 0)
        return;
    widths_.clear();
    for (int column = 0; column < model_.columnCount(); ++column)
        widths_ << columnWidth(column);
}

// Columns wide enough for their title and the values of the first rows, so
// that opening a million rows looks at a few dozen of them. Widths are sized
// once for a set of fields: a search or a sort keeps what the user dragged.
void DataGrid::sizeColumns() {
    Query* dataSet = query();
    if (!dataSet || dataSet->fields().empty())
        return;
    QStringList names;
    for (const Field& field : dataSet->fields())
        names << field.name;
    if (names == sizedFor_ && widths_.size() == names.size()) {
        for (int column = 0; column < widths_.size(); ++column)
            setColumnWidth(column, widths_[column]);
        return;
    }
    sizedFor_ = names;
    const QFontMetrics metrics = fontMetrics();
    const int rows = std::min(dataSet->recordCount(), rowsSampledForWidths);
    for (int column = 0; column < model_.columnCount(); ++column) {
        int width = metrics.horizontalAdvance(dataSet->fields()[column].name);
        for (int row = 0; row < rows; ++row)
            width = std::max(width, metrics.horizontalAdvance(
                                        model_.data(model_.index(row, column), Qt::DisplayRole).toString()));
        setColumnWidth(column, std::min(width + 12, widestColumn));
    }
    if (!dataSet->readingRows())
        widenNumberColumns();
}

// A number cut short reads as another number, so a column of whole numbers is
// as wide as its longest one once every row is read. Digits are as wide as one
// another in the grid's fonts, so the longest is the widest.
void DataGrid::widenNumberColumns() {
    Query* dataSet = query();
    if (!dataSet)
        return;
    measureNumbers();
    for (const Field& field : dataSet->fields()) {
        if (field.type != FieldType::Integer)
            continue;
        const auto longest = qsizetype(longestNumbers_[std::size_t(field.index)]);
        const int width = fontMetrics().horizontalAdvance(QString(longest, u'0')) + 12;
        if (columnWidth(field.index) < width)
            setColumnWidth(field.index, width);
    }
}

// Each slice of a background reading measures the rows it brought, so that
// the last one does not hold the window while it looks at every row again.
void DataGrid::measureNumbers() {
    Query* dataSet = query();
    if (!dataSet)
        return;
    longestNumbers_.resize(dataSet->fields().size());
    const int rows = dataSet->recordCount();
    for (const Field& field : dataSet->fields()) {
        if (field.type != FieldType::Integer)
            continue;
        std::size_t& longest = longestNumbers_[std::size_t(field.index)];
        for (int row = std::min(numbersMeasured_, rows); row < rows; ++row)
            if (const Cell value = dataSet->cell(row, field.index))
                longest = std::max(longest, value->size());
    }
    numbersMeasured_ = rows;
}

void DataGrid::forgetNumbers() {
    longestNumbers_.clear();
    numbersMeasured_ = 0;
}

void DataGrid::narrow(const RowCondition& condition) {
    Query* dataSet = query();
    if (!dataSet)
        return;
    model_.narrow(condition);
    if (model_.shownRow(dataSet->currentRow()) < 0 && model_.rowCount() > 0)
        guarded([&] { dataSet->moveTo(model_.queryRow(0)); });
    followQuery(dataSet->currentRow());
}

int DataGrid::shownCurrentRow() const {
    const Query* dataSet = query();
    return dataSet ? model_.shownRow(dataSet->currentRow()) : -1;
}

// A row deleted from the narrowed rows makes the next row of the query
// current, which may be one not shown: the nearest row shown becomes current.
void DataGrid::reachShownRow() {
    Query* dataSet = query();
    if (!dataSet || !model_.narrowed() || dataSet->editing() || model_.rowCount() == 0 ||
        model_.shownRow(dataSet->currentRow()) >= 0)
        return;
    const std::vector<int>& shown = *model_.shownRows();
    const auto after = std::lower_bound(shown.begin(), shown.end(), dataSet->currentRow());
    guarded([&] { dataSet->moveTo(after != shown.end() ? *after : shown.back()); });
}

void DataGrid::followQuery(int row) {
    if (following_)
        return;
    following_ = true;
    const int column = std::max(currentIndex().column(), 0);
    const int shown = model_.shownRow(row);
    if (shown >= 0) {
        setCurrentIndex(model_.index(shown, column));
        scrollTo(model_.index(shown, column));
    } else {
        selectionModel()->clearCurrentIndex();
        if (row >= 0 && model_.narrowed())
            QMetaObject::invokeMethod(this, &DataGrid::reachShownRow, Qt::QueuedConnection);
    }
    following_ = false;
}

void DataGrid::rowChosen(const QModelIndex& current) {
    Query* dataSet = query();
    if (following_ || model_.changingRows() || !dataSet || !current.isValid())
        return;
    const int row = model_.queryRow(current.row());
    if (row == dataSet->currentRow())
        return;
    guarded([&] { dataSet->moveTo(row); });
    if (dataSet->currentRow() != row)
        followQuery(dataSet->currentRow());
}

void DataGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    reading_.rowsShown();
    static bool rowsShown = false;
    if (!rowsShown && model_.rowCount() > 0) {
        rowsShown = true;
        qCInfo(progressLog, "first rows shown: %d", model_.rowCount());
        if (!query()->readingRows())
            qCInfo(progressLog, "every row read: %d", model_.rowCount());
    }
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    // Tab moves from cell to cell; Ctrl+Tab and Ctrl+Shift+Tab move on to the
    // window's next or previous control, so that the keyboard is never caught here.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                                !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    Query* dataSet = query();
    // After being told that the row changed elsewhere, Esc drops the values that waited.
    if (dataSet && event->key() == Qt::Key_Escape && dataSet->conflicted() &&
        state() != QAbstractItemView::EditingState) {
        guarded([&] { dataSet->cancel(); });
        return;
    }
    // Ctrl+End goes to the last row of the whole result, not of the rows read so far.
    if (dataSet && dataSet->readingRows() && event->matches(QKeySequence::MoveToEndOfDocument))
        guarded([&] { dataSet->finishReading(); });
    if (readOnly_ || !dataSet || state() == QAbstractItemView::EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        guarded([&] { dataSet->insert(); });
        return;
    }
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && !dataSet->readingRows() &&
        dataSet->currentRow() == dataSet->recordCount() - 1 && !untouchedNewRow()) {
        guarded([&] { dataSet->append(); });
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        if (askQuestion(QStringLiteral("Delete record?")))
            guarded([&] { dataSet->remove(); });
        return;
    }
    QTableView::keyPressEvent(event);
}

bool DataGrid::untouchedNewRow() const {
    const Query* dataSet = query();
    return dataSet && dataSet->state() == Query::State::Insert && !dataSet->modified();
}

// A new row the user left untouched is dropped when the focus moves on in the
// window, except to one of the window's buttons: their commands decide what
// becomes of the row ("Удалить" drops it, "Закрыть" keeps it in progress).
void DataGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    QWidget* next = QApplication::focusWidget();
    if (!untouchedNewRow() || !next || isAncestorOf(next) || next->window() != window() ||
        qobject_cast<QAbstractButton*>(next))
        return;
    guarded([this] { query()->cancel(); });
}

void DataGrid::updateRecord() {
    QWidget* editor = QApplication::focusWidget();
    if (state() == QAbstractItemView::EditingState && editor && viewport()->isAncestorOf(editor))
        commitData(editor);
}

// The error box that names the field follows at once, and a cell editor
// closes when its window loses the activation; so the cell opens once the box
// is gone and the grid's window is active again.
void DataGrid::focusField(int column) {
    Query* dataSet = query();
    if (!dataSet || dataSet->currentRow() < 0)
        return;
    const QModelIndex index = model_.index(model_.shownRow(dataSet->currentRow()), column);
    setFocus(Qt::OtherFocusReason);
    setCurrentIndex(index);
    fieldToOpen_ = index;
    QTimer::singleShot(0, this, &DataGrid::openFieldEditor);
}

void DataGrid::openFieldEditor() {
    if (!fieldToOpen_.isValid() || QApplication::activeModalWidget() || !isActiveWindow())
        return;
    const QModelIndex index = std::exchange(fieldToOpen_, {});
    if (index == currentIndex())
        edit(index);
}

// The height of the rows' area that the window shows: a grid placed partly
// outside its window (the register's reaches below it) hides its lowest rows.
int DataGrid::shownHeight() const {
    QRect shown = viewport()->rect();
    for (const QWidget* ancestor = viewport()->parentWidget(); ancestor;
         ancestor = ancestor->parentWidget()) {
        shown &= QRect(viewport()->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        if (ancestor->isWindow())
            break;
    }
    return std::max(shown.bottom() + 1, 0);
}

void DataGrid::updateGeometries() {
    QTableView::updateGeometries();
    reachShownPart();
}

// The scroll range reaches far enough to bring the last row into the shown
// part, not only into the part of the grid that lies outside the window; the
// indicator column ends where the shown part ends, as the last row is placed
// against its end when the range is scrolled to its end. How much is shown
// changes also when the window is laid out around the grid, so the range is
// set again before each scroll.
void DataGrid::reachShownPart() {
    const int shown = shownHeight();
    QHeaderView* rows = verticalHeader();
    if (shown >= viewport()->height() || rows->count() == 0)
        return;
    if (rows->height() != shown)
        rows->resize(rows->width(), shown);
    int maximum = rows->length() - shown;
    if (verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
        int fitting = 0;
        for (int height = 0, row = rows->count() - 1; row >= 0; --row) {
            height += rows->sectionSize(rows->logicalIndex(row));
            if (height > shown)
                break;
            ++fitting;
        }
        maximum = rows->count() - std::max(fitting, 1);
    }
    verticalScrollBar()->setRange(0, std::max(maximum, 0));
}

void DataGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    executeDelayedItemsLayout();
    reachShownPart();
    QTableView::scrollTo(index, hint);
    if (!index.isValid())
        return;
    QScrollBar* bar = verticalScrollBar();
    while (visualRect(index).bottom() >= shownHeight() && visualRect(index).top() > 0 &&
           bar->value() < bar->maximum())
        bar->setValue(bar->value() + 1);
}

bool DataGrid::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        openFieldEditor();
    return QTableView::event(event);
}
