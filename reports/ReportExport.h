#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class CallReport;
class JournalReport;
class QPagedPaintDevice;
class ReportLayout;

// Told how far a long output has come; returns false when the user cancels it.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Paints pages first .. last (0 is the first page) onto a printer or a PDF
// writer, page after page, so that no page is held once it is out. A cancel
// throws Abort; a device that cannot be painted on throws ReportError.
void paintPages(const ReportLayout& layout, QPagedPaintDevice& device, int first, int last,
                const Progress& progress);

// Both write to a temporary file beside the target and put it in place only
// when it is complete: a cancelled or failed output leaves the target as it
// was. A cancel throws Abort; a file that cannot be written throws ReportError.

// The laid-out report as PDF, its fonts embedded, its text searchable.
void writePdf(const ReportLayout& layout, const QString& path, const Progress& progress);
// The calls as CSV for office programs: UTF-8 with a byte-order mark, ";"
// between fields, one call a line, dates in ISO form.
void writeCsv(const CallReport& report, const QString& path, const Progress& progress);
// The change journal's entries as CSV in the same form, their texts as the view shows them.
void writeCsv(const JournalReport& journal, const QString& path, const Progress& progress);
