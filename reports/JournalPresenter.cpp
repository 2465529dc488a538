#include "reports/JournalPresenter.h"

#include "db/Error.h"

#include <QLocale>

namespace {

// The windows read their rows once, so a row put back shows in them only
// when they read again: the register at its next search, the reference
// lists when the program starts again.
QString restoredNote(const JournalEntry& entry) {
    const bool deleted = entry.operation == u"DELETE";
    if (entry.table == u"Vse")
        return (deleted ? QStringLiteral("Вызов № %1 восстановлен; главная форма покажет его")
                        : QStringLiteral("Вызову № %1 возвращены прежние значения; главная форма покажет их"))
                   .arg(entry.key) +
               QStringLiteral(" после следующего поиска");
    return (deleted ? QStringLiteral("Запись № %1 справочника восстановлена; справочник покажет её")
                    : QStringLiteral(
                          "Записи № %1 справочника возвращены прежние значения; справочник покажет их"))
               .arg(entry.key) +
           QStringLiteral(" после перезапуска программы");
}

} // namespace

JournalPresenter::JournalPresenter(Connection& connection)
    : journal_(connection) {}

void JournalPresenter::show(const JournalFilter& filter) {
    model_.setReport(
        std::make_unique<JournalReport>(journal_.entries(filter), filter, QDateTime::currentDateTime()));
    filter_ = filter;
    read_ = true;
}

QString JournalPresenter::restore(int row) {
    const JournalEntry entry = report().entry(row);
    // An insert has nothing to put back: the journal refuses it without a question first.
    QJsonObject expected = entry.after;
    if (entry.operation != u"INSERT") {
        const RestoreQuestion question = journal_.question(entry);
        // The user has chosen the entry and the command: Enter goes on with it.
        if (!askQuestion(question.text, true))
            return {};
        expected = question.expected;
    }
    journal_.restore(entry, expected);
    show(filter_);
    return restoredNote(entry);
}

QString JournalPresenter::count() const {
    return QStringLiteral("Записей: ") + QLocale(QLocale::Russian).toString(report().entryCount());
}
