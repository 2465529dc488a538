#include "controls/DataEdit.h"

#include "controls/DataSource.h"
#include "db/Error.h"
#include "db/Query.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

// Eats the mouse press that is moving the focus to a widget, so that a
// button whose click took the focus from a refused edit does not run.
class PressSwallower : public QObject {
public:
    explicit PressSwallower(QWidget* target)
        : QObject(target) {
        target->installEventFilter(this);
        QTimer::singleShot(0, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        target->removeEventFilter(this);
        deleteLater();
        return true;
    }
};

bool deletesText(const QKeyEvent* event) {
    return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
           event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste) ||
           event->matches(QKeySequence::DeleteEndOfWord) || event->matches(QKeySequence::DeleteStartOfWord) ||
           event->matches(QKeySequence::DeleteEndOfLine);
}

bool typesCharacter(const QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

DataEdit::DataEdit(QWidget* parent)
    : QLineEdit(parent)
    , DataAware(this) {
    setReadOnly(true);
    // The edit never cuts a stored text; the validator limits what is added.
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(validator_);
    connect(this, &QLineEdit::textEdited, this, &DataEdit::textTyped);
}

void DataEdit::setUpperCase(bool upper) {
    upperCase_ = upper;
    validator_->setUpperCase(upper);
}

void DataEdit::setAcceptedCharacters(const QString& characters) {
    acceptedCharacters_ = characters;
    validator_->setAcceptedCharacters(characters);
}

void DataEdit::attach(Query* dataSet) {
    if (!dataSet) {
        bindField();
        return;
    }
    connect(dataSet, &Query::reset, this, [this] { guarded([this] { bindField(); }); });
    connect(dataSet, &Query::currentChanged, this, [this] { showValue(); });
    connect(dataSet, &Query::rowChanged, this, [this](int row) {
        if (row == query()->currentRow() && !typed_)
            showValue();
    });
    connect(dataSet, &Query::stateChanged, this, [this] {
        if (query()->state() != Query::State::Edit)
            showValue();
    });
    bindField();
}

// Finds the field in the open result; a field the result lacks is an error of this control.
void DataEdit::bindField() {
    column_ = -1;
    Query* dataSet = query();
    if (dataSet && dataSet->active()) {
        const Field* field = dataSet->findField(dataField_);
        if (!field) {
            showValue();
            throw DatabaseError::of(objectName(), QStringLiteral("Field '%1' not found").arg(dataField_));
        }
        column_ = field->index;
        validator_->setField(*field);
    }
    showValue();
}

void DataEdit::showValue() {
    typed_ = false;
    Query* dataSet = query();
    const bool bound = dataSet && dataSet->active() && column_ >= 0;
    setReadOnly(!bound || dataSet->fields()[column_].readOnly);
    // Converting and laying out megabytes of text takes seconds: a hidden
    // edit (the call editor while the user clicks through the register)
    // takes such a value only when it is shown.
    // A null value and no row at all are shown as an empty one is: only the length counts here.
    const std::string_view stored =
        bound && dataSet->currentRow() >= 0
            ? dataSet->cell(dataSet->currentRow(), column_).value_or(std::string_view())
            : std::string_view();
    showLater_ = !isVisible() && stored.size() > longText;
    shownByBeginning_ = false;
    setToolTip({});
    if (showLater_ || stored.size() <= shownWhole) {
        showText(bound && !showLater_ ? dataSet->text(column_) : QString());
        return;
    }
    // Laying out ten megabytes holds the window for seconds; such a value,
    // which only another program can store, is shown by its beginning, and
    // the record keeps it whole: the edit cannot change it, so a save leaves
    // it as it is.
    std::size_t end = shownPart;
    while (end > 0 && (static_cast<unsigned char>(stored[end]) & 0xC0) == 0x80)
        --end;
    setReadOnly(true);
    showText(dataSet->fields()[column_].displayText(stored.substr(0, end)) + u'…');
    shownByBeginning_ = true;
}

// Counting the characters of megabytes takes as long as opening the editor,
// so the count waits until the tip is asked for.
QString DataEdit::cutValueTip() const {
    const Cell stored = query()->cell(query()->currentRow(), column_);
    const auto characters = std::count_if(stored->begin(), stored->end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return QStringLiteral("Показано начало значения длиной %1 символов; здесь его изменить нельзя")
        .arg(QLocale(QLocale::Russian).toString(qlonglong(characters)));
}

bool DataEdit::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && shownByBeginning_) {
        shownByBeginning_ = false;
        setToolTip(cutValueTip());
    }
    return QLineEdit::event(event);
}

void DataEdit::showText(const QString& value) {
    validator_->setShown(value);
    setText(value);
    setCursorPosition(0);
}

void DataEdit::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (showLater_)
        showValue();
}

void DataEdit::keyPressEvent(QKeyEvent* event) {
    guarded([&] { handleKey(event); });
}

void DataEdit::handleKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && column_ >= 0) {
        // After being told that the row changed elsewhere, Esc drops the values that waited.
        if (query()->conflicted())
            query()->cancel();
        showValue();
        selectAll();
        return;
    }
    if (!isReadOnly() && (typesCharacter(event) || deletesText(event))) {
        if (typesCharacter(event)) {
            for (const QChar c : event->text()) {
                if (!validator_->accepts(c)) {
                    QApplication::beep();
                    return;
                }
            }
        }
        if (!dataSource()->startEditing())
            return;
    }
    QLineEdit::keyPressEvent(event);
}

// Text changed by the mouse (a paste from the context menu, a drop) starts editing as a keystroke does.
void DataEdit::textTyped(const QString& text) {
    guarded([&] {
        if (!query() || column_ < 0)
            return;
        if (!query()->editing()) {
            if (!dataSource()->startEditing())
                return;
            validator_->setShown(text);
            setText(text);
        }
        typed_ = true;
    });
}

// Leaving the edit for another control writes its text. Text the field
// refuses keeps the focus here, and the click that tried to take it away does
// nothing. Another window taking the activation (the error box among them) or
// a menu opening is not leaving the edit: the text stays typed and is written
// when the record is stored.
void DataEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    const QPointer<QWidget> taker = QApplication::focusWidget();
    const bool byMouse =
        event->reason() == Qt::MouseFocusReason && QApplication::mouseButtons() != Qt::NoButton;
    if (!guarded([this] { updateRecord(); }) && byMouse && taker && taker != this)
        new PressSwallower(taker);
}

void DataEdit::updateRecord() {
    Query* dataSet = query();
    if (!typed_ || column_ < 0 || !dataSet || !dataSet->editing())
        return;
    typed_ = false;
    try {
        dataSet->setText(column_, text());
    } catch (const ConversionError&) {
        typed_ = true;
        setFocus(Qt::OtherFocusReason);
        selectAll();
        throw;
    }
}

void DataEdit::focusField(int column) {
    if (column == column_) {
        setFocus(Qt::OtherFocusReason);
        selectAll();
    }
}
