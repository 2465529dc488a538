#pragma once

#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class CallReport;
class JournalReport;
class QPainter;

// What the calls report ("Журнал вызовов") shows: its table of calls, the
// summary, or both; the change journal has a report of its own.
enum class ReportContent { CallsAndSummary, Calls, Summary };

// The report laid out on A4 landscape pages. Where every page begins is
// worked out at once from the rows' heights, which are measured from the
// characters' widths without laying text out or painting: a text too wide for
// its column is broken into lines from the same widths, and only a text of
// other characters is laid out in full. Pages are painted when asked for, so
// a million calls cost one pass over their text, and the page count for the
// footers is known before the first page is painted.
class ReportLayout {
public:
    // Layout units: 1/1200 inch, the resolution of the PDF it writes.
    static constexpr double unitsPerInch = 1200;

    ReportLayout(const CallReport& report, ReportContent content);
    // The change journal's entries the report holds, one row each.
    explicit ReportLayout(const JournalReport& journal);
    ~ReportLayout();
    ReportLayout(const ReportLayout&) = delete;
    ReportLayout& operator=(const ReportLayout&) = delete;

    // The page in layout units.
    static QSizeF pageSize();
    // What the pages are of: "Список вызовов" or "Журнал изменений".
    const QString& title() const { return title_; }
    int pageCount() const { return int(pageStarts_.size()); }
    // Paints one page (0 is the first) with the painter's coordinates in layout units.
    void paintPage(QPainter& painter, int page) const;

private:
    struct Position {
        int block = 0;
        int row = 0;  // the table's next row
        int line = 0; // lines of that row already placed on earlier pages
    };
    struct Block;
    class Fonts;
    class ValueLines;

    // Begins the pages with the title and when the report was made.
    ReportLayout(const QString& title, const QDateTime& madeAt);
    // Works out where every page begins, once the blocks are in place.
    void paginate();

    // Places blocks from a position on one page, painting them when a painter
    // is given; returns where the next page begins. The lines of the values
    // met before come from valueLines, where it is given.
    Position fillPage(Position at, QPainter* painter, ValueLines* valueLines = nullptr) const;
    void paintFooter(QPainter& painter, int page) const;

    QString title_;
    QDateTime madeAt_;
    std::vector<Block> blocks_;
    std::unique_ptr<Fonts> fonts_;
    std::vector<Position> pageStarts_;
    // The lines of the row measured last: a row taller than a page is met
    // again on every page it spans, and a long value's measure counts all of
    // its characters.
    mutable struct {
        const void* table = nullptr;
        int row = -1;
        int lines = 0;
    } lastRow_;
};
