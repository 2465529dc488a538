#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <map>

class ReportLayout;

// The pages of a report one below the other, as wide as the view. Only the
// pages in sight are painted, each into an image kept while it stays near,
// so a report of 25,000 pages opens as fast as one of a single page.
class PageView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PageView(QWidget* parent = nullptr);
    // The view does not own the layout; a null layout shows nothing.
    void setReportLayout(const ReportLayout* layout);
    // The page at the top of the view (0 is the first).
    int currentPage() const;
    // The pages painted since the layout was set: those viewed, and no others.
    int paintedPages() const { return paintedPages_; }

signals:
    // "Страница N из M" for the page in view.
    void pageChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize pageSizeOnScreen() const;
    int pageStep() const;
    const QImage& pageImage(int page);
    void updateRange();
    void announcePage();

    const ReportLayout* layout_ = nullptr;
    std::map<int, QImage> images_;
    int paintedPages_ = 0;
    int announcedPage_ = -1;
};
