#pragma once

#include <QFont>
#include <array>
#include <cstdint>
#include <limits>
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
// Of a long text, the toolkit lays out only the lines after those that the
// face can tell, so that a value of megabytes costs about a count of its
// characters for the note that says how much of it is printed.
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

    // The text's lines: the first ones broken here, the rest, when the face
    // cannot tell where the toolkit breaks them, laid out by the toolkit.
    struct Wrapped {
        std::string shown; // the bytes printed, a long text's first ones
        QString note;      // what follows a text printed in part
        double width = 0;
        Qt::Alignment alignment;
        std::vector<Line> lines;
        std::unique_ptr<QTextLayout> rest;
        int lineCount() const;
    };

    double widthOf(std::string_view text, double limit = std::numeric_limits<double>::max()) const;
    bool fitsOnOneLine(std::string_view text, double width) const { return widthOf(text, width) <= width; }
    // The text's characters, or false when the text is one the toolkit's layout must break.
    bool decoded(std::string_view text) const;
    // Breaks the decoded text where the toolkit's layout breaks it, whole, or
    // up to the first line that the toolkit may break otherwise; returns the
    // byte where the lines not broken begin.
    std::size_t breakLines(std::string_view text, double width, bool whole, std::vector<Line>& lines) const;
    // The end of a line that begins at the glyph start, and the line's width:
    // whole words, or as many characters as fit.
    std::pair<std::size_t, std::uint64_t> wordsFrom(std::size_t start, std::uint64_t room) const;
    std::pair<std::size_t, std::uint64_t> charactersFrom(std::size_t start, std::uint64_t room) const;
    // Draws lines first .. last - 1 of those broken here, the first of them with its top at y.
    void drawLines(QPainter& painter, const std::vector<Line>& lines, double x, double y, double width,
                   Qt::Alignment alignment, int first, int last) const;
    const Wrapped& wrapped(std::string_view text, double width, Qt::Alignment alignment) const;
    // The text after the lines broken here, laid out by the toolkit, its lines placed below them.
    std::unique_ptr<QTextLayout> laidOut(QString text, double width, Qt::Alignment alignment,
                                         int firstLine) const;

    QFont font_;
    double lineSpacing_ = 0;
    double ascent_ = 0;
    static constexpr double advanceScale = 64;
    std::array<std::uint32_t, 0x500> advances_{};
    std::array<std::uint32_t, 0x500> overhangs_{};
    mutable std::vector<Glyph> glyphs_;
    mutable std::vector<Line> lines_;
    // The last long text stays wrapped: a row taller than a page is measured
    // and drawn again for every page it spans, and laying out pages of text
    // each time would cost seconds.
    mutable Wrapped lastShort_;
    mutable Wrapped lastLong_;
};
