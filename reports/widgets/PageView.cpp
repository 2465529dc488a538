/*
 * Shows a report as a column of pages scaled to the view's width. The vertical scroll bar's value
 * is the pixel offset into that column; with pageStep() it decides which pages are painted and
 * which number is announced. Pages are rendered to images only when painting first needs them, and
 * a few are kept for the next repaint.
 */
#include "reports/widgets/PageView.h"

#include "reports/ReportLayout.h"

#include <QPainter>
#include <QScrollBar>
#include <cstdlib>

namespace {
constexpr int gap = 12;
// Pages kept painted: those in sight and a few around them.
constexpr std::size_t keptPages = 8;
} // namespace

PageView::PageView(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the page height and
    // the range that decides whether the bar is needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
}

// Only the pointer is kept, so the layout must live until another one or null is set. Cached
// images are matched by page number and size alone, so another report's must be dropped here.
void PageView::setReportLayout(const ReportLayout* layout) {
    layout_ = layout;
    images_.clear();
    paintedPages_ = 0;
    announcedPage_ = -1;
    verticalScrollBar()->setValue(0);
    updateRange();
    viewport()->update();
    announcePage();
}

QSize PageView::pageSizeOnScreen() const {
    const QSizeF page = ReportLayout::pageSize();
    const int width = std::max(100, viewport()->width() - 2 * gap);
    return {width, int(width * page.height() / page.width())};
}

int PageView::pageStep() const {
    return pageSizeOnScreen().height() + gap;
}

int PageView::currentPage() const {
    if (!layout_)
        return 0;
    // A page becomes current once the one before is two thirds scrolled past: with a step of 600,
    // offset 399 gives page 0 and 400 gives page 1.
    return std::min(layout_->pageCount() - 1, (verticalScrollBar()->value() + pageStep() / 3) / pageStep());
}

void PageView::updateRange() {
    const int pages = layout_ ? layout_->pageCount() : 0;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(pageStep());
    bar->setRange(0, std::max(0, pages * pageStep() + gap - viewport()->height()));
}

// The reference holds only until a later call evicts or repaints that page, so draw it at once.
const QImage& PageView::pageImage(int page) {
    const QSize size = pageSizeOnScreen() * devicePixelRatioF();
    auto found = images_.find(page);
    if (found != images_.end() && found->second.size() == size)
        return found->second;
    if (images_.size() >= keptPages) {
        // Forget the page farthest from this one.
        auto farthest =
            std::max_element(images_.begin(), images_.end(), [page](const auto& a, const auto& b) {
                return std::abs(a.first - page) < std::abs(b.first - page);
            });
        images_.erase(farthest);
    }
    QImage image(size, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The painter already applies the image's pixel ratio, so it is divided out here: at ratio 2,
    // an 800-wide page has 1600 pixels but is scaled as 800.
    const double scale = size.width() / ReportLayout::pageSize().width() / devicePixelRatioF();
    painter.scale(scale, scale);
    layout_->paintPage(painter, page);
    painter.end();
    ++paintedPages_;
    return images_[page] = std::move(image);
}

void PageView::paintEvent(QPaintEvent*) {
    if (!layout_)
        return;
    QPainter painter(viewport());
    const int top = verticalScrollBar()->value();
    const int step = pageStep();
    const QSize page = pageSizeOnScreen();
    const int x = (viewport()->width() - page.width()) / 2;
    // Page index ends at offset (index + 1) * step, so the division skips exactly the pages wholly
    // above the view.
    for (int index = top / step; index < layout_->pageCount(); ++index) {
        const int y = gap + index * step - top;
        if (y >= viewport()->height())
            break;
        painter.drawImage(QPoint(x, y), pageImage(index));
    }
}

void PageView::resizeEvent(QResizeEvent* event) {
    // Keep the same page in view when the pages change size with the view.
    const int page = currentPage();
    QAbstractScrollArea::resizeEvent(event);
    // The bar clamps its value to its range, so the range comes first.
    updateRange();
    verticalScrollBar()->setValue(page * pageStep());
    viewport()->update();
}

void PageView::scrollContentsBy(int, int) {
    viewport()->update();
    announcePage();
}

void PageView::announcePage() {
    const int page = currentPage();
    if (!layout_ || page == announcedPage_)
        return;
    announcedPage_ = page;
    emit pageChanged(QStringLiteral("Страница %1 из %2").arg(page + 1).arg(layout_->pageCount()));
}
