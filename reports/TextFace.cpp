#include "reports/TextFace.h"

#include "reports/ReportLayout.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace {

constexpr double pt = ReportLayout::unitsPerInch / 72;

// A text longer than a few pages is printed up to there, on whole
// characters, and a note follows that says so: laying out megabytes would
// hold the window for minutes, and nobody reads them on paper. The CSV
// carries the whole value.
constexpr std::size_t printedBytes = 32768;
// Texts up to here are broken into lines without the toolkit's layout; the
// toolkit splits a longer text into runs of its own, where a word that spans
// two runs may break elsewhere, so in a longer text only the lines up to
// here are broken by words without it.
constexpr std::size_t brokenBytes = 4096;
constexpr std::size_t keptBytes = 1024;
constexpr double unmeasured = std::numeric_limits<double>::max();
// Wider than any page, so that a text holding such a character is laid out in full.
constexpr std::uint32_t unmeasuredAdvance = 1u << 26;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A UTF-8 text's characters: its bytes but those that continue a character.
// A value of megabytes is counted in blocks of a fixed size, which the
// compiler turns into instructions that take many bytes at once.
qlonglong characterCount(std::string_view text) {
    constexpr std::size_t block = 64;
    std::size_t continuing = 0;
    std::size_t at = 0;
    for (; at + block <= text.size(); at += block) {
        unsigned char inBlock = 0;
        for (std::size_t byte = 0; byte < block; ++byte)
            inBlock += (static_cast<unsigned char>(text[at + byte]) & 0xC0) == 0x80;
        continuing += inBlock;
    }
    for (; at < text.size(); ++at)
        continuing += (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    return qlonglong(text.size() - continuing);
}

// What is printed of a text: all of it, or its first bytes on whole characters and a note.
struct Printed {
    std::string_view shown;
    QString note;
};

Printed printedOf(std::string_view text) {
    if (text.size() <= printedBytes)
        return {text, {}};
    std::size_t end = printedBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    const std::string_view shown = text.substr(0, end);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return {shown, QStringLiteral("… [значение сокращено: напечатаны первые %1 из %2 символов, полностью "
                                  "оно есть в CSV]")
                       .arg(russian.toString(characterCount(shown)), russian.toString(characterCount(text)))};
}

// The toolkit holds positions and widths in whole 1/64 units, cut toward zero.
std::int64_t inSixtyFourths(double value) {
    return std::int64_t(value * 64);
}

bool isLatinLetter(std::uint32_t code) {
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

bool isCyrillicLetter(std::uint32_t code) {
    return code >= 0x400 && code <= 0x45F;
}

bool isDigit(std::uint32_t code) {
    return code >= '0' && code <= '9';
}

} // namespace

TextFace::TextFace(double points, bool bold)
    : font_(QStringLiteral("DejaVu Sans Condensed")) {
    font_.setPixelSize(int(points * pt + 0.5));
    font_.setBold(bold);
    font_.setKerning(false);
    font_.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font_);
    lineSpacing_ = metrics.lineSpacing();
    ascent_ = metrics.ascent();
    for (std::size_t code = 0x20; code < advances_.size(); ++code) {
        const QChar character{char16_t(code)};
        advances_[code] = std::uint32_t(std::ceil(metrics.horizontalAdvance(character) * advanceScale));
        overhangs_[code] =
            std::uint32_t(std::max<std::int64_t>(0, -inSixtyFourths(metrics.rightBearing(character))));
    }
    std::fill(advances_.begin(), advances_.begin() + 0x20, unmeasuredAdvance);
}

TextFace::~TextFace() = default;

int TextFace::Wrapped::lineCount() const {
    return int(lines.size()) + rest->lineCount();
}

int TextFace::lines(std::string_view text, double width) const {
    if (text.size() <= printedBytes && fitsOnOneLine(text, width))
        return 1;
    if (text.size() <= brokenBytes && decoded(text)) {
        breakLines(text, width, true, lines_);
        return int(lines_.size());
    }
    return std::max(1, wrapped(text, width, Qt::AlignLeft).lineCount());
}

void TextFace::draw(QPainter& painter, std::string_view text, double x, double y, double width,
                    Qt::Alignment alignment, int first, int count) const {
    if (text.size() <= printedBytes && fitsOnOneLine(text, width)) {
        if (first > 0)
            return;
        const double room = width - widthOf(text);
        const double shift = alignment & Qt::AlignRight ? room : alignment & Qt::AlignHCenter ? room / 2 : 0;
        painter.setFont(font_);
        painter.drawText(QPointF(x + shift, y + ascent_), toQString(text));
        return;
    }
    if (text.size() <= brokenBytes && decoded(text)) {
        breakLines(text, width, true, lines_);
        drawLines(painter, lines_, x, y, width, alignment, first,
                  std::min(int(lines_.size()), first + count));
        return;
    }
    const Wrapped& lines = wrapped(text, width, alignment);
    const int broken = int(lines.lines.size());
    const int last = std::min(lines.lineCount(), first + count);
    drawLines(painter, lines.lines, x, y, width, alignment, first, std::min(broken, last));
    for (int line = std::max(first, broken); line < last; ++line)
        lines.rest->lineAt(line - broken).draw(&painter, QPointF(x, y - first * lineSpacing_));
}

// The width of the text, summed only until it passes the limit; beyond any
// column's width when it holds a character the table lacks. The sum is kept
// in whole 1/64 units, each advance rounded up, so that it never comes out
// narrower than the text.
double TextFace::widthOf(std::string_view text, double limit) const {
    // The sum is whole, so it passes the limit when it passes the limit's whole part.
    const std::uint64_t most = limit * advanceScale < 0x1p63 ? std::uint64_t(limit * advanceScale)
                                                             : std::numeric_limits<std::uint64_t>::max();
    std::uint64_t width = 0;
    for (std::size_t at = 0; at < text.size() && width <= most; ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t code = byte;
        if (byte >= 0x80) {
            if ((byte & 0xE0) != 0xC0 || at + 1 >= text.size())
                return unmeasured;
            code = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(text[++at]) & 0x3Fu);
            if (code >= advances_.size())
                return unmeasured;
        }
        width += advances_[code];
    }
    return double(width) / advanceScale;
}

// Breaks come only after a space here: between letters and digits, and
// before a full stop or comma that ends a word, the toolkit never breaks.
// Anything that might offer another break (a hyphen, a bracket, a stop inside
// a word, a space after a space), or a word that mixes Latin and Cyrillic,
// which the toolkit shapes in two runs, goes to the toolkit's layout.
bool TextFace::decoded(std::string_view text) const {
    if (text.empty())
        return false;
    glyphs_.clear();
    bool latin = false;
    bool cyrillic = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = at;
        const auto byte = static_cast<unsigned char>(text[at++]);
        std::uint32_t code = byte;
        if (byte >= 0x80) {
            if ((byte & 0xE0) != 0xC0 || at >= text.size() ||
                (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
                return false;
            code = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(text[at++]) & 0x3Fu);
        }
        const bool afterWord = !glyphs_.empty() && !glyphs_.back().space;
        const bool wordEnds = at == text.size() || text[at] == ' ';
        latin = latin || isLatinLetter(code);
        cyrillic = cyrillic || isCyrillicLetter(code);
        const bool space = code == ' ';
        const bool taken = space ? afterWord && at < text.size()
                           : code == '.' || code == ','
                               ? afterWord && wordEnds
                               : isDigit(code) || isLatinLetter(code) || isCyrillicLetter(code);
        if (!taken)
            return false;
        glyphs_.push_back({std::uint32_t(begin), advances_[code], overhangs_[code], space});
    }
    return !(latin && cyrillic);
}

// As the toolkit does, a line takes words while the last one's ink stays
// within the width; spaces at its end take no room. A line whose first word
// is wider than the line, with the ink of the character before the break, is
// filled character by character instead. A line's width, by which it is
// aligned, is its characters' advances without that ink.
//
// A line that ends before the text's end, which a note may follow, is the
// toolkit's line too when it ends inside the toolkit's first run, or when it
// is filled by characters, which looks at nothing past its end: a word wider
// still after the text's end breaks there all the same.
std::size_t TextFace::breakLines(std::string_view text, double width, bool whole,
                                 std::vector<Line>& lines) const {
    const auto room = std::uint64_t(std::max<std::int64_t>(0, inSixtyFourths(width)));
    const std::size_t count = glyphs_.size();
    lines.clear();
    for (std::size_t start = 0; start < count;) {
        auto [end, lineWidth] = wordsFrom(start, room);
        const bool byCharacters = lineWidth + glyphs_[end - 1].overhang > room;
        if (byCharacters)
            std::tie(end, lineWidth) = charactersFrom(start, room);
        if (!whole && !(end < count && (byCharacters || glyphs_[end].at < brokenBytes)))
            return glyphs_[start].at;
        std::size_t last = end;
        while (glyphs_[last - 1].space)
            --last;
        const std::size_t endByte = last < count ? glyphs_[last].at : text.size();
        lines.push_back({text.substr(glyphs_[start].at, endByte - glyphs_[start].at), lineWidth});
        start = end;
    }
    return text.size();
}

// A word is measured only as far as it may fit in what the line has left, so
// that a word of pages costs a line's worth for each of its lines.
std::pair<std::size_t, std::uint64_t> TextFace::wordsFrom(std::size_t start, std::uint64_t room) const {
    const std::size_t count = glyphs_.size();
    std::uint64_t taken = 0;
    for (std::size_t at = start; at < count;) {
        std::uint64_t spaces = 0;
        std::size_t word = at;
        for (; glyphs_[word].space; ++word)
            spaces += glyphs_[word].advance;
        std::uint64_t wordWidth = 0;
        std::size_t after = word;
        for (; after < count && !glyphs_[after].space && taken + spaces + wordWidth <= room; ++after)
            wordWidth += glyphs_[after].advance;
        const bool tooWide = after < count && !glyphs_[after].space;
        if (at > start && (tooWide || taken + spaces + wordWidth + glyphs_[after - 1].overhang > room))
            return {word, taken};
        if (tooWide)
            return {after, wordWidth};
        taken += spaces + wordWidth;
        at = after;
    }
    return {count, taken};
}

std::pair<std::size_t, std::uint64_t> TextFace::charactersFrom(std::size_t start, std::uint64_t room) const {
    std::uint64_t taken = 0;
    std::uint64_t spaces = 0;
    for (std::size_t at = start; at < glyphs_.size(); ++at) {
        const Glyph& glyph = glyphs_[at];
        if (glyph.space) {
            spaces += glyph.advance;
            continue;
        }
        if (at > start && taken + spaces + glyph.advance + glyph.overhang > room)
            return {at, taken};
        taken += spaces + glyph.advance;
        spaces = 0;
    }
    return {glyphs_.size(), taken};
}

// Each line is drawn where the toolkit's layout draws it: at whole 1/64
// units, shifted by the room its measured width leaves.
void TextFace::drawLines(QPainter& painter, const std::vector<Line>& lines, double x, double y, double width,
                         Qt::Alignment alignment, int first, int last) const {
    const std::int64_t room = inSixtyFourths(width);
    const std::int64_t left = inSixtyFourths(x);
    const std::int64_t top = inSixtyFourths(y - first * lineSpacing_) + inSixtyFourths(ascent_);
    painter.setFont(font_);
    for (int line = first; line < last; ++line) {
        const Line& shown = lines[std::size_t(line)];
        const std::int64_t free = room - std::int64_t(shown.width);
        const std::int64_t shift = alignment & Qt::AlignRight     ? free
                                   : alignment & Qt::AlignHCenter ? free / 2
                                                                  : 0;
        const std::int64_t baseline = top + inSixtyFourths(line * lineSpacing_);
        painter.drawText(QPointF(double(left + shift) / advanceScale, double(baseline) / advanceScale),
                         toQString(shown.text));
    }
}

// The lines that the face can tell are broken here, the rest by the toolkit:
// of a long value's printed part, the toolkit lays out only its last lines
// and the note, where laying out all of it would take the toolkit a pass over
// the rest of a long word for every line.
const TextFace::Wrapped& TextFace::wrapped(std::string_view text, double width,
                                           Qt::Alignment alignment) const {
    Printed printed = printedOf(text);
    Wrapped& kept = printed.shown.size() > keptBytes ? lastLong_ : lastShort_;
    if (kept.rest && kept.width == width && kept.alignment == alignment && kept.note == printed.note &&
        kept.shown == printed.shown)
        return kept;
    kept.shown = printed.shown;
    kept.note = std::move(printed.note);
    kept.width = width;
    kept.alignment = alignment;
    kept.lines.clear();
    const std::size_t rest = decoded(kept.shown) ? breakLines(kept.shown, width, false, kept.lines) : 0;
    kept.rest = laidOut(toQString(std::string_view(kept.shown).substr(rest)) + kept.note, width, alignment,
                        int(kept.lines.size()));
    return kept;
}

std::unique_ptr<QTextLayout> TextFace::laidOut(QString shown, double width, Qt::Alignment alignment,
                                               int firstLine) const {
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, font_);
    QTextOption option(alignment);
    // A word wider than the column breaks inside it rather than running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    for (int line = firstLine;; ++line) {
        QTextLine next = layout->createLine();
        if (!next.isValid())
            break;
        next.setLineWidth(width);
        next.setPosition(QPointF(0, line * lineSpacing_));
    }
    layout->endLayout();
    return layout;
}
