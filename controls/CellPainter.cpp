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
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    if (paintKept(painter, option, style))
        return true;
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);
    return false;
}

bool CellPainter::paintKept(QPainter* painter, const QStyleOptionViewItem& option, const QStyle* style) const {
    const QWidget* widget = option.widget;
    // Only the style the program paints with is known to put a cell's text
    // where and in the colour drawn here. Even it fills a selected cell only
    // under the text unless the whole cell shows the selection, as a table's
    // does; draws the focus around the text; turns a text laid out from the
    // right; and does not count a text's trailing spaces when it cuts the
    // text. Such cells are left to it.
    if (style->name().compare(u"fusion", Qt::CaseInsensitive) != 0 || option.text.isEmpty() ||
        option.text.back().isSpace() || hasLineBreak(option.text) || option.textElideMode != Qt::ElideRight ||
        option.features.testFlag(QStyleOptionViewItem::WrapText) || !option.showDecorationSelected ||
        (option.state & QStyle::State_HasFocus) || option.direction != Qt::LeftToRight ||
        (option.displayAlignment & Qt::AlignHorizontal_Mask) != Qt::AlignLeft)
        return false;
    // Where and in which colour the style puts a cell's text, asked without
    // the text, which the style would lay out to answer. The text fits the
    // cell across, cut to its width; a row lower than the text would need it
    // clipped.
    QStyleOptionViewItem bare = option;
    bare.text.clear();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area =
        style->subElementRect(QStyle::SE_ItemViewItemText, &bare, widget).adjusted(margin, 0, -margin, 0);
    const QStaticText text = shown(option, area.width());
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
    const bool otherFont = font != option.font;
    painter->setPen(option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    if (otherFont)
        painter->setFont(option.font);
    painter->drawStaticText(placed.topLeft(), text);
    painter->setPen(pen);
    if (otherFont)
        painter->setFont(font);
    return true;
}

QStaticText CellPainter::shown(const QStyleOptionViewItem& option, int width) const {
    Key key{option.text, width};
    if (option.font != font_) {
        texts_.clear();
        font_ = option.font;
    } else if (const auto found = texts_.constFind(key); found != texts_.cend()) {
        return *found;
    } else if (texts_.size() >= keptTexts) {
        texts_.clear();
    }
    QStaticText text(option.fontMetrics.elidedText(option.text, Qt::ElideRight, width));
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), option.font);
    texts_.insert(std::move(key), text);
    return text;
}
