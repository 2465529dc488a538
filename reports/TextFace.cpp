#include "reports/TextFace.h"

#include "reports/ReportLayout.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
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
// toolkit splits a longer text into runs of its own, which may break elsewhere.
constexpr std::size_t brokenBytes = 4096;
constexpr std::size_t keptBytes = 1024;
constexpr double unmeasured = std::numeric_limits<double>::max();
// Wider than any page, so that a text holding such a character is laid out in full.
constexpr std::uint32_t unmeasuredAdvance = 1u << 26;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString printedPart(std::string_view text) {
    if (text.size() <= printedBytes)
        return toQString(text);
    std::size_t end = printedBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    const auto characters = [](std::string_view part) {
        return std::count_if(part.begin(), part.end(),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return toQString(text.substr(0, end)) +
           QStringLiteral("… [значение сокращено: напечатаны первые %1 из %2 символов, полностью "
                          "оно есть в CSV]")
               .arg(russian.toString(qlonglong(characters(text.substr(0, end)))),
                    russian.toString(qlonglong(characters(text))));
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

int TextFace::lines(std::string_view text, double width) const {
    if (text.size() <= printedBytes && fitsOnOneLine(text, width))
        return 1;
    if (decoded(text))
        return int(broken(text, width).size());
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
    if (decoded(text)) {
        drawBroken(painter, text, x, y, width, alignment, first, count);
        return;
    }
    const QTextLayout& layout = wrapped(text, width, alignment);
    const int last = std::min(layout.lineCount(), first + count);
    for (int line = first; line < last; ++line)
        layout.lineAt(line).draw(&painter, QPointF(x, y - first * lineSpacing_));
}

// The width of the text; beyond any column's width when it holds a
// character the table lacks. The sum is kept in whole 1/64 units, each
// advance rounded up, so that it never comes out narrower than the text.
double TextFace::widthOf(std::string_view text) const {
    std::uint64_t width = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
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
    if (text.empty() || text.size() > brokenBytes)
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
const std::vector<TextFace::Line>& TextFace::broken(std::string_view text, double width) const {
    const auto room = std::uint64_t(std::max<std::int64_t>(0, inSixtyFourths(width)));
    lines_.clear();
    for (std::size_t start = 0; start < glyphs_.size();) {
        auto [end, lineWidth] = wordsFrom(start, room);
        if (lineWidth + glyphs_[end - 1].overhang > room)
            std::tie(end, lineWidth) = charactersFrom(start, room);
        std::size_t last = end;
        while (glyphs_[last - 1].space)
            --last;
        const std::size_t endByte = last < glyphs_.size() ? glyphs_[last].at : text.size();
        lines_.push_back({text.substr(glyphs_[start].at, endByte - glyphs_[start].at), lineWidth});
        start = end;
    }
    return lines_;
}

std::pair<std::size_t, std::uint64_t> TextFace::wordsFrom(std::size_t start, std::uint64_t room) const {
    std::uint64_t taken = 0;
    for (std::size_t at = start; at < glyphs_.size();) {
        std::uint64_t spaces = 0;
        std::size_t word = at;
        for (; glyphs_[word].space; ++word)
            spaces += glyphs_[word].advance;
        std::uint64_t wordWidth = 0;
        std::size_t after = word;
        for (; after < glyphs_.size() && !glyphs_[after].space; ++after)
            wordWidth += glyphs_[after].advance;
        if (at > start && taken + spaces + wordWidth + glyphs_[after - 1].overhang > room)
            return {word, taken};
        taken += spaces + wordWidth;
        at = after;
    }
    return {glyphs_.size(), taken};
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
void TextFace::drawBroken(QPainter& painter, std::string_view text, double x, double y, double width,
                          Qt::Alignment alignment, int first, int count) const {
    const std::vector<Line>& lines = broken(text, width);
    const std::int64_t room = inSixtyFourths(width);
    const std::int64_t left = inSixtyFourths(x);
    const std::int64_t top = inSixtyFourths(y - first * lineSpacing_) + inSixtyFourths(ascent_);
    painter.setFont(font_);
    const int last = std::min(int(lines.size()), first + count);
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

const QTextLayout& TextFace::wrapped(std::string_view text, double width, Qt::Alignment alignment) const {
    const bool kept = text.size() > keptBytes;
    if (kept && lastLong_.layout && lastLong_.width == width && lastLong_.alignment == alignment &&
        lastLong_.text == text)
        return *lastLong_.layout;
    auto layout = laidOut(text, width, alignment);
    if (!kept) {
        lastShort_ = std::move(layout);
        return *lastShort_;
    }
    lastLong_ = {std::string(text), width, alignment, std::move(layout)};
    return *lastLong_.layout;
}

std::unique_ptr<QTextLayout> TextFace::laidOut(std::string_view text, double width,
                                               Qt::Alignment alignment) const {
    QString shown = printedPart(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, font_);
    QTextOption option(alignment);
    // A word wider than the column breaks inside it rather than running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    for (int line = 0;; ++line) {
        QTextLine next = layout->createLine();
        if (!next.isValid())
            break;
        next.setLineWidth(width);
        next.setPosition(QPointF(0, line * lineSpacing_));
    }
    layout->endLayout();
    return layout;
}
