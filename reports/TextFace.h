#pragma once

#include <QFont>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

// One face of the report's type, measured once. A text's width is the sum of
// its characters' advances (kerning is off, so that sum is exact), looked up
// in a table for Latin and Cyrillic. A text of words, digits and single
// spaces is broken into lines here, where the toolkit's layout would break
// it; any other text, or one with a line break, is laid out by the toolkit.
class TextFace {
public:
    // The size in points, at ReportLayout's units.
    TextFace(double points, bool bold);
    ~TextFace();
    TextFace(const TextFace&) = delete;
    TextFace& operator=(const TextFace&) = delete;

    const QFont& font() const { return font_; }
    double lineSpacing() const { return lineSpacing_; }

    // The lines the text takes in a column of the given width.
    int lines(std::string_view text, double width) const;
    // Draws lines first .. first + count - 1 of the text, the first of them with its top at y.
    void draw(QPainter& painter, std::string_view text, double x, double y, double width,
              Qt::Alignment alignment, int first, int count) const;

private:
    // A character of the text: where its bytes begin, its advance and how far
    // its ink reaches past that advance, in 1/64 units.
    struct Glyph {
        std::uint32_t at;
        std::uint32_t advance;
        std::uint32_t overhang;
        bool space;
    };
    // A line of a broken text: its bytes, and its width as the toolkit's layout
    // aligns it.
    struct Line {
        std::string_view text;
        std::uint64_t width;
    };

    double widthOf(std::string_view text) const;
    bool fitsOnOneLine(std::string_view text, double width) const { return widthOf(text) <= width; }
    // The text's characters, or false when the text is one the toolkit's layout must break.
    bool decoded(std::string_view text) const;
    // Breaks the decoded text where the toolkit's layout breaks it.
    const std::vector<Line>& broken(std::string_view text, double width) const;
    // The end of a line that begins at the glyph start, and the line's width:
    // whole words, or as many characters as fit.
    std::pair<std::size_t, std::uint64_t> wordsFrom(std::size_t start, std::uint64_t room) const;
    std::pair<std::size_t, std::uint64_t> charactersFrom(std::size_t start, std::uint64_t room) const;
    void drawBroken(QPainter& painter, std::string_view text, double x, double y, double width,
                    Qt::Alignment alignment, int first, int count) const;
    // The text laid out in the column by the toolkit.
    const QTextLayout& wrapped(std::string_view text, double width, Qt::Alignment alignment) const;
    std::unique_ptr<QTextLayout> laidOut(std::string_view text, double width, Qt::Alignment alignment) const;

    QFont font_;
    double lineSpacing_ = 0;
    double ascent_ = 0;
    static constexpr double advanceScale = 64;
    std::array<std::uint32_t, 0x500> advances_{};
    std::array<std::uint32_t, 0x500> overhangs_{};
    mutable std::vector<Glyph> glyphs_;
    mutable std::vector<Line> lines_;
    // The last long text laid out stays laid out: a row taller than a page is
    // measured and drawn again for every page it spans, and laying out pages of
    // text each time would cost seconds.
    mutable std::unique_ptr<QTextLayout> lastShort_;
    mutable struct {
        std::string text;
        double width = 0;
        Qt::Alignment alignment;
        std::unique_ptr<QTextLayout> layout;
    } lastLong_;
};
