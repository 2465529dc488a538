#include "reports/ReportExport.h"

#include "reports/CallReport.h"
#include "reports/JournalReport.h"
#include "reports/ReportError.h"
#include "reports/ReportLayout.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>
#include <unistd.h>

namespace {

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

ReportError fileError(const QString& path, const QString& reason) {
    return ReportError(QStringLiteral("Не удалось сохранить файл «%1»: %2").arg(shownPath(path), reason));
}

// A file that appears under its name only once it is complete. Every write
// is checked: the toolkit's PDF writer ignores what a write returns, and a
// buffered file device takes a short write, or a failed flush as it closes,
// for success. So the file keeps a buffer of its own, writes each piece out
// until the system has taken all of it or refused it with a reason, and the
// first refusal stops the file from taking the target's place.
class OutputFile : public QSaveFile {
public:
    explicit OutputFile(const QString& path)
        : QSaveFile(path) {
        if (!open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw fileError(path, errorString());
    }
    void put(const QByteArray& bytes) {
        if (write(bytes) != bytes.size())
            throw fileError(fileName(), failure_);
    }
    void finish() {
        drain();
        // A disk that allots its blocks late says it is full only here.
        if (failure_.isNull() && ::fsync(int(handle())) != 0)
            failure_ = qt_error_string(errno);
        if (!failure_.isNull())
            throw fileError(fileName(), failure_);
        if (!commit())
            throw fileError(fileName(), errorString());
    }

protected:
    qint64 writeData(const char* data, qint64 size) override {
        if (failure_.isNull()) {
            buffer_.append(data, qsizetype(size));
            if (buffer_.size() >= bufferSize)
                drain();
        }
        return failure_.isNull() ? size : -1;
    }

private:
    static constexpr qsizetype bufferSize = qsizetype(1) << 16;

    void drain() {
        for (qsizetype done = 0; done < buffer_.size() && failure_.isNull();) {
            const qint64 written = QSaveFile::writeData(buffer_.constData() + done, buffer_.size() - done);
            if (written > 0)
                done += qsizetype(written);
            else
                failure_ = errorString();
        }
        buffer_.clear();
    }

    QByteArray buffer_;
    QString failure_;
};

void checkProgress(const Progress& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total))
        throw Abort();
}

// A number as a spreadsheet reads one: a sign, digits, and a decimal part after "." or ",".
bool isPlainNumber(std::string_view field) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto digitsFrom = [&](std::size_t at) {
        std::size_t end = at;
        while (end < field.size() && isDigit(field[end]))
            ++end;
        return end;
    };
    const std::size_t start = field.starts_with('+') || field.starts_with('-') ? 1 : 0;
    std::size_t end = digitsFrom(start);
    if (end == start)
        return false;
    if (end < field.size() && (field[end] == '.' || field[end] == ',')) {
        const std::size_t fraction = end + 1;
        end = digitsFrom(fraction);
        if (end == fraction)
            return false;
    }
    return end == field.size();
}

// A spreadsheet takes a cell beginning with one of these as a formula and runs
// it, so such a text is written after an apostrophe, which makes it text; a
// plain number keeps its sign and stays a number.
bool readAsFormula(std::string_view field) {
    return !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos &&
           !isPlainNumber(field);
}

// A field quoted when it holds the separator, a quote or a line break, its quotes doubled.
void appendCsvField(QByteArray& line, std::string_view field) {
    const bool formula = readAsFormula(field);
    if (field.find_first_of(";\"\r\n") == std::string_view::npos) {
        if (formula)
            line.append('\'');
        line.append(field.data(), qsizetype(field.size()));
        return;
    }
    line.append('"');
    if (formula)
        line.append('\'');
    for (const char c : field) {
        if (c == '"')
            line.append('"');
        line.append(c);
    }
    line.append('"');
}

// The rows with a line of headings first; the cells are read as they are written.
void writeCsvTable(const QString& path, const QStringList& headings, int rows,
                   const std::function<std::string_view(int row, int column)>& cell,
                   const Progress& progress) {
    OutputFile file(path);
    const int columns = int(headings.size());
    QByteArray chunk("\xEF\xBB\xBF");
    for (int column = 0; column < columns; ++column) {
        if (column > 0)
            chunk.append(';');
        const QByteArray heading = headings.at(column).toUtf8();
        appendCsvField(chunk, {heading.constData(), std::size_t(heading.size())});
    }
    chunk.append("\r\n");
    constexpr int rowsPerChunk = 4096;
    for (int row = 0; row < rows; ++row) {
        if (row % rowsPerChunk == 0) {
            checkProgress(progress, row, rows);
            file.put(chunk);
            chunk.clear();
        }
        for (int column = 0; column < columns; ++column) {
            if (column > 0)
                chunk.append(';');
            appendCsvField(chunk, cell(row, column));
        }
        chunk.append("\r\n");
    }
    file.put(chunk);
    checkProgress(progress, rows, rows);
    file.finish();
}

} // namespace

void paintPages(const ReportLayout& layout, QPagedPaintDevice& device, int first, int last,
                const Progress& progress) {
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(QStringLiteral("Не удалось начать вывод отчёта: устройство не готово"));
    const double scale = device.logicalDpiX() / ReportLayout::unitsPerInch;
    painter.scale(scale, scale);
    try {
        for (int page = first; page <= last; ++page) {
            checkProgress(progress, page - first, last - first + 1);
            if (page > first)
                device.newPage();
            layout.paintPage(painter, page);
        }
    } catch (...) {
        painter.end();
        throw;
    }
    if (!painter.end())
        throw ReportError(QStringLiteral("Не удалось завершить вывод отчёта"));
    checkProgress(progress, last - first + 1, last - first + 1);
}

void writePdf(const ReportLayout& layout, const QString& path, const Progress& progress) {
    OutputFile file(path);
    {
        QPdfWriter writer(&file);
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        writer.setResolution(int(ReportLayout::unitsPerInch));
        writer.setTitle(layout.title());
        writer.setCreator(QStringLiteral("ambulog"));
        paintPages(layout, writer, 0, layout.pageCount() - 1, progress);
    }
    file.finish();
}

void writeCsv(const CallReport& report, const QString& path, const Progress& progress) {
    QStringList headings;
    for (const CallReport::Column& column : report.columns())
        headings << column.heading;
    writeCsvTable(
        path, headings, report.callCount(),
        [&report](int row, int column) { return report.stored(row, column); }, progress);
}

void writeCsv(const JournalReport& journal, const QString& path, const Progress& progress) {
    QStringList headings;
    for (int column = 0; column < journal.columnCount(); ++column)
        headings << JournalReport::heading(column);
    writeCsvTable(
        path, headings, journal.entryCount(),
        [&journal](int row, int column) { return journal.text(row, column); }, progress);
}
