#include "controls/CellPainter.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QtMath>

namespace {
bool hasLineBreak(const QString& text) {
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}
} // namespace

bool CellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option) const {
    // The style fills a selected cell with the selection's colour only where
    // its text lies, unless the whole cell shows it, as a table's does; and
    // it draws the focus around the text. Both are left to it.
    const bool selectionUnderText = (option.state & QStyle::State_Selected) && !option.showDecorationSelected;
    if (option.text.isEmpty() || hasLineBreak(option.text) || option.textElideMode != Qt::ElideRight ||
        option.features.testFlag(QStyleOptionViewItem::WrapText) || selectionUnderText ||
        (option.state & QStyle::State_HasFocus) ||
        (option.displayAlignment & Qt::AlignHorizontal_Mask) != Qt::AlignLeft)
        return false;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // Where and in which colour the style puts a cell's text, asked without
    // the text, which the style would lay out to answer. The text fits the
    // cell across, cut to its width; a row lower than the text would need it
    // clipped.
    QStyleOptionViewItem bare = option;
    bare.text.clear();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area =
        style->subElementRect(QStyle::SE_ItemViewItemText, &bare, widget).adjusted(margin, 0, -margin, 0);
    const QStaticText& text = shown(option, area.width());
    const QSize size(area.width(), qCeil(text.size().height()));
    if (size.height() > option.rect.height())
        return false;
    const QRect placed = QStyle::alignedRect(option.direction, option.displayAlignment, size, area);
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;

    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);
    const QPen pen = painter->pen();
    const QFont font = painter->font();
    painter->setPen(option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    if (font != option.font)
        painter->setFont(option.font);
    painter->drawStaticText(placed.topLeft(), text);
    painter->setPen(pen);
    if (font != option.font)
        painter->setFont(font);
    return true;
}

const QStaticText& CellPainter::shown(const QStyleOptionViewItem& option, int width) const {
    if (option.font != font_ || texts_.size() >= keptTexts) {
        texts_.clear();
        font_ = option.font;
    }
    Key key{option.text, width};
    if (const auto found = texts_.constFind(key); found != texts_.cend())
        return *found;
    QStaticText text(option.fontMetrics.elidedText(option.text, Qt::ElideRight, width));
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), option.font);
    return *texts_.insert(std::move(key), std::move(text));
}
