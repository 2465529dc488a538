#include "reports/ReportExport.h"

#include "db/WhileAnswering.h"
#include "reports/CallReport.h"
#include "reports/JournalReport.h"
#include "reports/ReportError.h"
#include "reports/ReportLayout.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

// The system's common reasons for not writing a file, in the user's words;
// empty for another. A full disk the toolkit words itself, in the program's
// language.
QString reasonInWords(const QString& reason) {
    static const std::pair<int, const char*> known[] = {
        {EROFS, "диск или папка доступны только для чтения"},
        {EACCES, "нет права записи в эту папку или в этот файл"},
        {EPERM, "нет права записи в эту папку или в этот файл"},
        {ENOENT, "такой папки нет"},
        {ENOTDIR, "такой папки нет"},
        {EISDIR, "под этим именем уже есть папка"},
        {ENAMETOOLONG, "имя файла слишком длинное"},
        {EDQUOT, "исчерпано место на диске, отведённое вашей учётной записи"},
        {EIO, "диск не смог записать данные"},
    };
    for (const auto& [code, words] : known)
        if (reason == qt_error_string(code))
            return QString::fromUtf8(words);
    return {};
}

ReportError fileError(const QString& path, const QString& reason) {
    const QString words = reasonInWords(reason);
    if (words.isEmpty())
        return ReportError(QStringLiteral("Не удалось сохранить файл «%1»: %2").arg(shownPath(path), reason));
    return ReportError(
        QStringLiteral("Не удалось сохранить файл «%1»: %2. Выберите другую папку или сообщите "
                       "администратору.\n\nДля администратора: %3")
            .arg(shownPath(path), words, reason));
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
    void put(std::string_view bytes) {
        if (write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            throw fileError(fileName(), failure_);
    }
    void finish() {
        drain();
        // A disk that allots its blocks late says it is full only here. Two
        // gigabytes take seconds to reach the disk, which the windows wait
        // out as they wait for a statement.
        if (failure_.isNull())
            runAnswering([this] {
                if (::fsync(int(handle())) != 0)
                    failure_ = qt_error_string(errno);
            });
        if (!failure_.isNull())
            throw fileError(fileName(), failure_);
        if (!commit())
            throw fileError(fileName(), errorString());
    }

protected:
    // A piece as large as the buffer goes out as it is, without a copy.
    qint64 writeData(const char* data, qint64 size) override {
        if (failure_.isNull() && size >= bufferSize) {
            drain();
            send(data, size);
        } else if (failure_.isNull()) {
            buffer_.append(data, qsizetype(size));
            if (buffer_.size() >= bufferSize)
                drain();
        }
        return failure_.isNull() ? size : -1;
    }

private:
    static constexpr qsizetype bufferSize = qsizetype(1) << 16;

    void drain() {
        send(buffer_.constData(), buffer_.size());
        buffer_.clear();
    }
    void send(const char* data, qint64 size) {
        for (qint64 done = 0; done < size && failure_.isNull();) {
            const qint64 written = QSaveFile::writeData(data + done, size - done);
            if (written > 0)
                done += written;
            else
                failure_ = errorString();
        }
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

// Writes the table's text in chunks of many rows. A field of more than a
// chunk's worth goes to the file from where it lies, in pieces between its
// quotes, so that a value of megabytes costs little more than its bytes.
class CsvWriter {
public:
    explicit CsvWriter(const QString& path)
        : file_(path) {
        chunk_.reserve(2 * chunkSize);
        chunk_.append("\xEF\xBB\xBF");
    }

    // A field quoted when it holds the separator, a quote or a line break, its quotes doubled.
    void field(std::string_view field) {
        const bool formula = readAsFormula(field);
        const bool quoted = std::any_of(specials.begin(), specials.end(), [field](char special) {
            return std::memchr(field.data(), special, field.size()) != nullptr;
        });
        if (quoted)
            put("\"");
        if (formula)
            put("'");
        if (!quoted) {
            put(field);
            return;
        }
        while (const auto* quote = static_cast<const char*>(std::memchr(field.data(), '"', field.size()))) {
            const std::size_t through = std::size_t(quote - field.data()) + 1;
            put(field.substr(0, through));
            put("\"");
            field.remove_prefix(through);
        }
        put(field);
        put("\"");
    }
    void separator() { chunk_.append(';'); }
    void endOfRow() {
        chunk_.append("\r\n");
        if (std::size_t(chunk_.size()) >= chunkSize)
            send();
    }
    void finish() {
        send();
        file_.finish();
    }

private:
    static constexpr std::string_view specials{";\"\r\n"};
    static constexpr std::size_t chunkSize = std::size_t(1) << 18;

    void put(std::string_view bytes) {
        if (bytes.size() < chunkSize) {
            chunk_.append(bytes.data(), qsizetype(bytes.size()));
            return;
        }
        send();
        file_.put(bytes);
    }
    void send() {
        file_.put({chunk_.constData(), std::size_t(chunk_.size())});
        chunk_.resize(0);
    }

    OutputFile file_;
    QByteArray chunk_;
};

// The rows with a line of headings first; the cells are read as they are written.
void writeCsvTable(const QString& path, const QStringList& headings, int rows,
                   const std::function<std::string_view(int row, int column)>& cell,
                   const Progress& progress) {
    CsvWriter csv(path);
    const int columns = int(headings.size());
    for (int column = 0; column < columns; ++column) {
        if (column > 0)
            csv.separator();
        const QByteArray heading = headings.at(column).toUtf8();
        csv.field({heading.constData(), std::size_t(heading.size())});
    }
    csv.endOfRow();
    constexpr int rowsPerProgress = 4096;
    for (int row = 0; row < rows; ++row) {
        if (row % rowsPerProgress == 0)
            checkProgress(progress, row, rows);
        for (int column = 0; column < columns; ++column) {
            if (column > 0)
                csv.separator();
            csv.field(cell(row, column));
        }
        csv.endOfRow();
    }
    checkProgress(progress, rows, rows);
    csv.finish();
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

// A CSV file has no room for a word that its calls are not all: an office
// program reading it would take them for the whole register.
void writeCsv(const CallReport& report, const QString& path, const Progress& progress) {
    if (const QString note = report.partialNote(); !note.isEmpty())
        throw ReportError(QStringLiteral("CSV не сохранён. %1").arg(note));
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
