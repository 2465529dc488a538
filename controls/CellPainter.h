#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;
class QStyle;
class QStyleOptionViewItem;

// Paints a grid cell as the style does, but for its text, which it lays out
// once and keeps: laying a text out costs several times what drawing it does,
// and a grid paints the same few hundred texts again whenever rows arrive, the
// current row moves or the window is uncovered. It paints a text on one
// line, aligned left and cut with an ellipsis, as a grid's cells are, and
// leaves any other to the style.
class CellPainter {
public:
    // Paints the cell; false where the style painted all of it, text and all.
    bool paint(QPainter* painter, const QStyleOptionViewItem& option) const;

private:
    // Paints the cell with its text as kept; false, painting nothing, where
    // the style is to paint the cell itself.
    bool paintKept(QPainter* painter, const QStyleOptionViewItem& option, const QStyle* style) const;
    // How many laid-out texts are kept before they are all let go: a few
    // screens of cells.
    static constexpr qsizetype keptTexts = 4096;
    struct Key {
        QString text;
        int width;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.text, key.width); }
    };
    QStaticText shown(const QStyleOptionViewItem& option, int width) const;

    mutable QHash<Key, QStaticText> texts_;
    mutable QFont font_;
};
