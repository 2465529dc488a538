#include "db/Error.h"

#include <QDebug>

Error::Error(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
    , address_(__builtin_return_address(0)) {}

DatabaseError DatabaseError::of(const QString& component, const QString& message) {
    return DatabaseError(QStringLiteral("%1: %2").arg(component, message));
}

static QString trimEngineMessage(QString text) {
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1].isSpace() || text[end - 1] == u'.'))
        --end;
    text.truncate(end);
    return text;
}

EngineError::EngineError(const QString& engineMessage)
    : Error(trimEngineMessage(engineMessage)) {}

Abort::Abort()
    : Error(QString()) {}

static void logError(const std::exception& error) {
    qWarning("%s", error.what());
}

static ErrorHandler installedHandler = logError;

void setErrorHandler(ErrorHandler handler) {
    installedHandler = handler ? handler : logError;
}

void handleError(const std::exception& error) {
    installedHandler(error);
}
