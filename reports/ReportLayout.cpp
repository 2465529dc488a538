/*
 * Lays a report out on landscape A4 pages and paints any of them on demand. The constructors queue
 * texts and tables as blocks, then paginate() runs fillPage() without a painter to record the
 * block, row and line at which each page starts. paintPage() later runs the same fillPage() with a
 * painter from a recorded start, so measuring and painting must come to the same decisions, or
 * rows would be lost or repeated between pages. The tables of calls and of journal entries only
 * refer to their report, which must outlive the layout.
 */
#include "reports/ReportLayout.h"

#include "db/LargeMemory.h"
#include "db/WhileAnswering.h"

#include "reports/CallReport.h"
#include "reports/JournalReport.h"
#include "reports/TextFace.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// Lengths here are in layout units; these factors convert millimetres and points, so that 25.4 *
// mm and 72 * pt are both one inch.
constexpr double mm = ReportLayout::unitsPerInch / 25.4;
constexpr double pt = ReportLayout::unitsPerInch / 72;

constexpr double pageWidth = 297 * mm;
constexpr double pageHeight = 210 * mm;
constexpr double marginLeft = 12 * mm;
constexpr double marginTop = 10 * mm;
// Rows and texts end above this line, 14 mm from the paper's edge; the footer starts at 10 mm,
// which keeps 4 mm between them.
constexpr double bodyBottom = pageHeight - 14 * mm;
constexpr double footerTop = pageHeight - 10 * mm;
constexpr double cellPaddingX = 1.2 * mm;
constexpr double cellPaddingY = 1.5 * pt;
constexpr double ruleWidth = 0.4 * pt;

const QLocale russian(QLocale::Russian, QLocale::Russia);

struct TableColumn {
    QString heading;
    double width;
    Qt::Alignment alignment;
};

// A table of the report: its columns, and its rows read on demand.
class Table {
public:
    virtual ~Table() = default;
    virtual const std::vector<TableColumn>& columns() const = 0;
    virtual int rowCount() const = 0;
    // An implementation may build the text in room. fillPage() passes the same room for every
    // cell, so a returned view has to be used before the next cell is asked for.
    virtual std::string_view cell(int row, int column, CellText& room) const = 0;
    // The same number for the rows whose cell of the column holds one value
    // kept once for them all, so that its lines are measured once.
    virtual std::optional<std::uint32_t> valueNumber(int, int) const { return std::nullopt; }
    virtual bool emphasized(int) const { return false; }
};

// The calls, one row each, with the columns' widths chosen so that the usual
// names, addresses and dates fit on one line.
class CallTable : public Table {
public:
    explicit CallTable(const CallReport& report)
        : report_(report) {
        for (const CallReport::Column& column : report.columns())
            columns_.push_back({column.heading, column.width * mm, column.alignment});
    }
    const std::vector<TableColumn>& columns() const override { return columns_; }
    int rowCount() const override { return report_.callCount(); }
    std::string_view cell(int row, int column, CellText& room) const override {
        return report_.printed(row, column, room);
    }
    std::optional<std::uint32_t> valueNumber(int row, int column) const override {
        return report_.valueNumber(row, column);
    }

private:
    const CallReport& report_;
    std::vector<TableColumn> columns_;
};

// The change journal's entries, one row each, the changes in the widest column.
class ChangesTable : public Table {
public:
    explicit ChangesTable(const JournalReport& journal)
        : journal_(journal) {
        // Millimetres for time, table, row, operation, changes, user and client.
        const double widths[] = {31, 32, 14, 21, 0, 26, 26};
        // Starts from the 273 mm between the margins. With all seven columns the others take 150
        // mm and leave 123 mm for the changes; with only the first five they take 98 mm and leave
        // 175 mm.
        double rest = pageWidth - 2 * marginLeft;
        for (int column = 0; column < journal.columnCount(); ++column) {
            // The widths are looked up by column number, so their order must stay that of
            // JournalReport::Column.
            columns_.push_back({JournalReport::heading(column), widths[column] * mm,
                                column == JournalReport::Key ? Qt::AlignRight : Qt::AlignLeft});
            rest -= columns_.back().width;
        }
        // The changes, the longest text, take the room the others leave.
        columns_[JournalReport::Changes].width = rest;
    }
    const std::vector<TableColumn>& columns() const override { return columns_; }
    int rowCount() const override { return journal_.entryCount(); }
    std::string_view cell(int row, int column, CellText&) const override {
        return journal_.text(row, column);
    }

private:
    const JournalReport& journal_;
    std::vector<TableColumn> columns_;
};

// One count of the summary, with each value's share and the total as its last row.
class TallyTable : public Table {
public:
    explicit TallyTable(const CallReport::Tally& tally)
        : columns_{{tally.valueHeading, 110 * mm, Qt::AlignLeft},
                   {QStringLiteral("Вызовов"), 28 * mm, Qt::AlignRight},
                   {QStringLiteral("Доля, %"), 24 * mm, Qt::AlignRight}} {
        const auto add = [this, &tally](const QString& value, int count) {
            // A total of zero gives a share of 0 instead of a division by zero. One call of eight
            // is 12.5 percent, shown with one decimal in the Russian form.
            const double share = tally.total ? 100.0 * count / tally.total : 0;
            rows_.push_back({value.toStdString(), russian.toString(count).toStdString(),
                             russian.toString(share, 'f', 1).toStdString()});
        };
        for (const auto& [value, count] : tally.counts)
            add(value, count);
        // Has to be added last, because emphasized() takes the last row for the total.
        add(QStringLiteral("Итого"), tally.total);
    }
    const std::vector<TableColumn>& columns() const override { return columns_; }
    int rowCount() const override { return int(rows_.size()); }
    std::string_view cell(int row, int column, CellText&) const override {
        return rows_[std::size_t(row)][std::size_t(column)];
    }
    bool emphasized(int row) const override { return row == rowCount() - 1; }

private:
    std::vector<TableColumn> columns_;
    std::vector<std::array<std::string, 3>> rows_;
};

} // namespace

class ReportLayout::Fonts {
public:
    TextFace title{16, true};
    TextFace heading{12, true};
    TextFace subheading{10, true};
    TextFace line{10, false};
    TextFace body{9, false};
    TextFace bodyBold{9, true};
    TextFace footer{8, false};
};

// The lines that each value of a table's columns takes, measured for the
// first row that holds it: the calls repeat their specializations, actions,
// patients and birth dates, and finding a value's lines by its number costs a
// fraction of measuring its text again.
class ReportLayout::ValueLines {
public:
    // Within one column a value has one width and one face, so its number is enough to find its
    // line count. Rows without a number are measured each time.
    template <typename Measure> int lines(const Table& table, int row, int column, const Measure& measure) {
        const std::optional<std::uint32_t> number = table.valueNumber(row, column);
        if (!number)
            return measure();
        // Numbers have a meaning only within their own table, so a different table discards what
        // was gathered. This suits paginate(), which finishes one table before it begins the next.
        if (&table != table_) {
            table_ = &table;
            columns_.assign(table.columns().size(), {});
        }
        // The number serves as an index, so the memory grows with the highest number seen and not
        // with the rows. Number 7 in an empty column makes eight entries, all 0 until measured.
        std::vector<int>& known = columns_[std::size_t(column)];
        if (*number >= known.size())
            known.resize(std::size_t(*number) + 1);
        int& lines = known[*number];
        if (lines == 0)
            lines = measure();
        return lines;
    }

private:
    const Table* table_ = nullptr;
    std::vector<std::vector<int>> columns_; // by column, then by value's number; 0 where not yet measured
};

// A block of text uses only text, a table block owns its table, and a page break has neither.
// fillPage() recognizes a table by its pointer, not by its kind.
struct ReportLayout::Block {
    enum class Kind { Title, Line, Heading, Subheading, Table, NewPage };
    Kind kind;
    QString text;
    std::unique_ptr<Table> table;
};

namespace {

// The view borrows the bytes, so callers keep the QByteArray in a named variable until the text is
// measured or drawn.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// Measuring and drawing must both use this width, or a text would wrap into other lines on paper
// than were counted.
double cellWidth(const TableColumn& column) {
    return column.width - 2 * cellPaddingX;
}

} // namespace

// Queues what every report begins with. It does not paginate, since the constructor that delegates
// to it still has blocks to add.
ReportLayout::ReportLayout(const QString& title, const QDateTime& madeAt)
    : title_(title)
    , madeAt_(madeAt)
    , fonts_(std::make_unique<Fonts>()) {
    blocks_.push_back({Block::Kind::Title, title, nullptr});
    blocks_.push_back(
        {Block::Kind::Line, QStringLiteral("Составлен: ") + madeAt.toString(u"dd.MM.yyyy hh:mm"), nullptr});
}

// The comma operator runs requireRoomToGrow() and drops its result, so the call comes before any
// font or block of the layout is made.
ReportLayout::ReportLayout(const CallReport& report, ReportContent content)
    : ReportLayout((requireRoomToGrow(), CallReport::title), report.madeAt()) {
    const auto text = [this](Block::Kind kind, const QString& text) {
        blocks_.push_back({kind, text, nullptr});
    };
    const auto table = [this](std::unique_ptr<Table> table) {
        blocks_.push_back({Block::Kind::Table, {}, std::move(table)});
    };
    text(Block::Kind::Line, QStringLiteral("Поиск: ") + report.selection());
    text(Block::Kind::Line, QStringLiteral("Вызовов: ") + russian.toString(report.callCount()));
    if (const QString note = report.partialNote(); !note.isEmpty())
        text(Block::Kind::Line, note);
    if (content != ReportContent::Summary)
        table(std::make_unique<CallTable>(report));
    // The break is queued only when both parts are present, so that the summary starts on a page
    // of its own.
    if (content == ReportContent::CallsAndSummary)
        blocks_.push_back({Block::Kind::NewPage, {}, nullptr});
    if (content != ReportContent::Calls) {
        text(Block::Kind::Heading, QStringLiteral("Сводка"));
        for (const CallReport::Tally& tally : report.tallies()) {
            text(Block::Kind::Subheading, tally.heading);
            table(std::make_unique<TallyTable>(tally));
        }
    }
    // Must come last: the page starts are worked out from the blocks queued so far.
    paginate();
}

ReportLayout::ReportLayout(const JournalReport& journal)
    : ReportLayout(JournalReport::title, journal.madeAt()) {
    blocks_.push_back({Block::Kind::Line, QStringLiteral("Отбор: ") + journal.selection(), nullptr});
    blocks_.push_back(
        {Block::Kind::Line, QStringLiteral("Записей: ") + russian.toString(journal.entryCount()), nullptr});
    blocks_.push_back({Block::Kind::Table, {}, std::make_unique<ChangesTable>(journal)});
    paginate();
}

// Ten million calls take seconds to measure: the windows get their turn
// between pages, and the report window shows once every page is known.
void ReportLayout::paginate() {
    // The remembered line counts serve this one pass over all rows and are freed with it; painting
    // a page measures its own few rows again.
    ValueLines valueLines;
    AnsweringPace pace;
    Position at;
    // Each start is recorded before its page is filled, and what fillPage() returns is the start
    // of the next page. A position past the last block ends the loop.
    do {
        pageStarts_.push_back(at);
        at = fillPage(at, nullptr, &valueLines);
        pace.answer();
    } while (at.block < int(blocks_.size()));
}

// Defined here because destroying the members needs the complete Fonts and Block types, which only
// this source has.
ReportLayout::~ReportLayout() = default;

QSizeF ReportLayout::pageSize() {
    return {pageWidth, pageHeight};
}

namespace {

// The face is borrowed from fonts_. The space before a text is left out when the text is the first
// thing on its page.
struct TextStyle {
    const TextFace& face;
    double spaceBefore;
    double spaceAfter;
};

} // namespace

// Fills one page from the given position and returns where the next page starts. The position
// names a block, a row of its table and the first line of that row not yet put out. Without a
// painter nothing is drawn, but every decision is the same. The value cache is passed only while
// paginating and must not change a result, only its cost.
ReportLayout::Position ReportLayout::fillPage(Position at, QPainter* painter, ValueLines* valueLines) const {
    const auto styleOf = [this](Block::Kind kind) -> TextStyle {
        switch (kind) {
        case Block::Kind::Title:
            return {fonts_->title, 0, 1.5 * mm};
        case Block::Kind::Heading:
            return {fonts_->heading, 6 * mm, 1 * mm};
        case Block::Kind::Subheading:
            return {fonts_->subheading, 4 * mm, 1 * mm};
        default:
            return {fonts_->line, 0, 0.5 * mm};
        }
    };
    const auto faceOf = [this](const Table& table, int row) -> const TextFace& {
        return table.emphasized(row) ? fonts_->bodyBold : fonts_->body;
    };
    CellText room;
    const auto rowLines = [&](const Table& table, int row) {
        // The row that did not fit on one page is asked for again at the top of the next, and so
        // is each part of a split row, so the last count is kept. This const method writes it,
        // which means two threads must not paint from one layout at once.
        if (lastRow_.table == &table && lastRow_.row == row)
            return lastRow_.lines;
        const TextFace& face = faceOf(table, row);
        // The tallest cell decides: cells of 1, 3 and 2 lines make a row of 3. Empty cells still
        // leave a row one line high.
        int lines = 1;
        for (int column = 0; column < int(table.columns().size()); ++column) {
            const auto measure = [&] {
                return face.lines(table.cell(row, column, room),
                                  cellWidth(table.columns()[std::size_t(column)]));
            };
            // The cache does not record the face, so an emphasized row, set in bold, is measured
            // directly and kept out of it.
            lines = std::max(lines, valueLines && !table.emphasized(row)
                                        ? valueLines->lines(table, row, column, measure)
                                        : measure());
        }
        lastRow_ = {&table, row, lines};
        return lines;
    };
    const auto rowHeight = [this](int lines) {
        return lines * fonts_->body.lineSpacing() + 2 * cellPaddingY;
    };
    const auto headerHeight = [this](const Table& table) {
        int lines = 1;
        for (const TableColumn& column : table.columns()) {
            const QByteArray heading = column.heading.toUtf8();
            lines = std::max(lines, fonts_->bodyBold.lines(view(heading), cellWidth(column)));
        }
        return lines * fonts_->bodyBold.lineSpacing() + 2 * cellPaddingY;
    };
    // Frames the cells from left to right and hands paintCell the corner inside the padding. It
    // needs a painter, and drawRect() also fills each cell with the painter's current brush.
    const auto paintCells = [&](const Table& table, double top, double height, const auto& paintCell) {
        double x = marginLeft;
        painter->setPen(QPen(Qt::black, ruleWidth));
        for (int column = 0; column < int(table.columns().size()); ++column) {
            const TableColumn& shape = table.columns()[std::size_t(column)];
            painter->drawRect(QRectF(x, top, shape.width, height));
            paintCell(column, shape, x + cellPaddingX, top + cellPaddingY);
            x += shape.width;
        }
    };
    // What must fit below a text for it to stay on the page: the texts that
    // follow it and the head and first line of the table they introduce.
    const auto keptWith = [&](int block) {
        // The sum begins with the text at block itself. For a heading before a subheading and its
        // table it covers both texts with their spacing, then the table's head and one line, so
        // that a heading is not left alone at the foot of a page.
        double needed = 0;
        for (; block < int(blocks_.size()); ++block) {
            const Block& next = blocks_[std::size_t(block)];
            // What follows a break goes to another page anyway, so it asks for no room here.
            if (next.kind == Block::Kind::NewPage)
                break;
            if (next.table)
                return needed + headerHeight(*next.table) + rowHeight(1);
            const TextStyle style = styleOf(next.kind);
            needed += style.spaceBefore + style.face.lineSpacing() + style.spaceAfter;
        }
        return needed;
    };

    double y = marginTop;
    // Set once something is on the page. The first piece is placed without checking its height,
    // since a further page would offer it no more room.
    bool placed = false;
    while (at.block < int(blocks_.size())) {
        const Block& block = blocks_[std::size_t(at.block)];
        // The position moves past the break before the return, so the next page starts behind it.
        // On a page still empty the break is just skipped and leaves no blank page.
        if (block.kind == Block::Kind::NewPage) {
            ++at.block;
            if (placed)
                return at;
            continue;
        }
        if (!block.table) {
            const TextStyle style = styleOf(block.kind);
            if (placed && y + keptWith(at.block) > bodyBottom)
                return at;
            if (placed)
                y += style.spaceBefore;
            if (painter) {
                painter->setPen(Qt::black);
                const QByteArray text = block.text.toUtf8();
                style.face.draw(*painter, view(text), marginLeft, y, pageWidth - 2 * marginLeft,
                                Qt::AlignLeft, 0, 1);
            }
            y += style.face.lineSpacing() + style.spaceAfter;
            placed = true;
            ++at.block;
            continue;
        }

        const Table& table = *block.table;
        // The head is placed again on each page that carries part of the table, also when the
        // position points into the middle of it.
        const double header = headerHeight(table);
        if (placed && y + header + rowHeight(1) > bodyBottom)
            return at;
        if (painter) {
            // Without the save and restore the grey brush would stay set and fill the cells of the
            // rows below as well.
            painter->save();
            painter->setBrush(QColor(0xe4, 0xe4, 0xe4));
            paintCells(table, y, header, [&](int, const TableColumn& shape, double x, double top) {
                const QByteArray heading = shape.heading.toUtf8();
                fonts_->bodyBold.draw(*painter, view(heading), x, top, cellWidth(shape), shape.alignment, 0,
                                      100);
            });
            painter->restore();
        }
        y += header;
        placed = true;
        // The room for rows on a page that holds nothing but this table's head; a row no higher
        // than this is never split.
        const double freshPage = bodyBottom - marginTop - header;
        // A table without rows leaves just its head on the page.
        while (at.row < table.rowCount()) {
            const int rowLineCount = rowLines(table, at.row);
            // Line is above 0 only for a row begun on an earlier page. What remains is treated as
            // a shorter row: 60 lines with 45 already out leave 15.
            int lines = rowLineCount - at.line;
            const double height = rowHeight(lines);
            if (y + height > bodyBottom) {
                // A row that fits on a page of its own moves there whole; only
                // a row taller than a page is split, between its lines.
                const int fitting = int((bodyBottom - y - 2 * cellPaddingY) / fonts_->body.lineSpacing());
                // Suppose 12 lines still fit here, a fresh page holds 40 and the row has 100. Then
                // 12 go here, 40 on each of the next two pages and the last 8 on a fourth. When
                // not even one line fits, the row waits for the next page.
                if (height <= freshPage || fitting < 1)
                    return at;
                lines = fitting;
            }
            if (painter) {
                const TextFace& face = faceOf(table, at.row);
                paintCells(table, y, rowHeight(lines),
                           [&](int column, const TableColumn& shape, double x, double top) {
                               face.draw(*painter, table.cell(at.row, column, room), x, top, cellWidth(shape),
                                         shape.alignment, at.line, lines);
                           });
            }
            y += rowHeight(lines);
            // Lines are left over only when the row was cut to fill this page, so the position
            // moves on within the row and the page ends.
            if (at.line + lines < rowLineCount) {
                at.line += lines;
                return at;
            }
            ++at.row;
            at.line = 0;
        }
        // Row must return to 0 together with the step to the next block, or a following table
        // would start in its middle; line is already 0 here.
        ++at.block;
        at.row = 0;
    }
    // Reached once all blocks are placed, with the block number equal to their count, which
    // paginate() takes as the end.
    return at;
}

void ReportLayout::paintFooter(QPainter& painter, int page) const {
    const TextFace& face = fonts_->footer;
    const QByteArray made =
        (title_ + QStringLiteral(", составлен ") + madeAt_.toString(u"dd.MM.yyyy hh:mm")).toUtf8();
    // Pages count from 0 inside and from 1 on paper. The total is known only after paginate(),
    // which the public constructors run before any page can be painted.
    const QByteArray number = QStringLiteral("Страница %1 из %2").arg(page + 1).arg(pageCount()).toUtf8();
    const double width = pageWidth - 2 * marginLeft;
    painter.setPen(Qt::black);
    // Both texts share one line and the full width, one held to the left margin and the other to
    // the right.
    face.draw(painter, view(made), marginLeft, footerTop, width, Qt::AlignLeft, 0, 1);
    face.draw(painter, view(number), marginLeft, footerTop, width, Qt::AlignRight, 0, 1);
}

// Pages can be painted in any order, as each starts from its own recorded position. The page
// number is not checked and must lie between 0 and pageCount() - 1.
void ReportLayout::paintPage(QPainter& painter, int page) const {
    // Keeps the pens set while painting from reaching the caller's painter, which goes on to other
    // pages.
    painter.save();
    fillPage(pageStarts_[std::size_t(page)], &painter);
    paintFooter(painter, page);
    painter.restore();
}
