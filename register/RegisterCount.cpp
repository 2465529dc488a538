/*
 * Keeps the count line in step with a query and the grid model over it. follow connects their
 * signals to countShownRows, which passes both row counts to showCounts; lineFor then words them
 * by the state of the reading. Both objects are held through QPointer, so a destroyed one reads as
 * null.
 */
#include "register/RegisterCount.h"

#include "controls/QueryModel.h"
#include "db/Query.h"
#include "reports/PartialRegister.h"

#include <QLocale>

namespace {

const QLocale russian(QLocale::Russian, QLocale::Russia);

// "из 21 вызова", "из 5 вызовов": the genitive after "из" is singular only
// for a count ending in one, eleven aside.
QString ofCalls(int total) {
    // The second test catches 11, 111 and 211, which also end in one: 101 is singular, 111 plural,
    // and so is 0.
    const bool singular = total % 10 == 1 && total % 100 != 11;
    return QStringLiteral("из %1 %2")
        .arg(russian.toString(total), singular ? QStringLiteral("вызова") : QStringLiteral("вызовов"));
}

} // namespace

RegisterCount::RegisterCount(QWidget* parent)
    : QLabel(parent) {}

void RegisterCount::follow(Query* query, const QueryModel* shown) {
    // The old connections go first; otherwise a query followed earlier would still trigger counts,
    // and following the same one again would count twice for each signal.
    if (query_)
        query_->disconnect(this);
    if (shown_)
        shown_->disconnect(this);
    query_ = query;
    shown_ = shown;
    if (!query_ || !shown_)
        return;
    connect(shown_, &QueryModel::shownRowsChanged, this, &RegisterCount::countShownRows);
    connect(query_, &Query::readingStarted, this, &RegisterCount::countShownRows);
    connect(query_, &Query::readingFinished, this, &RegisterCount::countShownRows);
    countShownRows();
}

void RegisterCount::countShownRows() {
    showCounts(shown_->rowCount(), query_->recordCount());
}

QString RegisterCount::lineFor(int shown, int total, const Query& query) {
    // A closed query has no count to tell, so the line is empty.
    if (!query.active())
        return {};
    const QString counted = QStringLiteral("Показано %1 %2").arg(russian.toString(shown), ofCalls(total));
    // Asked before partial(), so while rows are still coming the line says so and does not speak
    // of a broken reading.
    if (query.readingRows())
        return counted + QStringLiteral(", читаются остальные…");
    if (query.partial())
        return counted + QStringLiteral(" — прочитаны не все: чтение прервано (%1); %2")
                             .arg(readingBreakReason(query), readEverythingAdvice);
    return counted;
}

void RegisterCount::showCounts(int shown, int total) {
    const QString line = query_ ? lineFor(shown, total, *query_) : QString();
    // An unchanged line ends here, so that signals which alter nothing are not announced again.
    if (line == QLabel::text())
        return;
    setText(line);
    // A new accessible name is announced to screen readers as a name change.
    setAccessibleName(line);
}
