#include "db/Error.h"

#include <QDebug>

Error::Error(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
    , address_(__builtin_return_address(0)) {}

DatabaseError DatabaseError::of(const QString& component, const QString& message) {
    return DatabaseError(QStringLiteral("%1: %2").arg(component, message));
}

namespace {

QString unworded(Conflict conflict) {
    switch (conflict) {
    case Conflict::ChangedBeforeSave:
    case Conflict::ChangedBeforeDelete:
        return QStringLiteral("Row changed elsewhere");
    case Conflict::DeletedBeforeSave:
    case Conflict::DeletedBeforeDelete:
        break;
    }
    return QStringLiteral("Row deleted elsewhere");
}

ConflictWording conflictWording = unworded;

} // namespace

void setConflictWording(ConflictWording wording) {
    conflictWording = wording ? wording : unworded;
}

RowChangedElsewhere::RowChangedElsewhere(bool deleting)
    : DatabaseError(conflictWording(deleting ? Conflict::ChangedBeforeDelete : Conflict::ChangedBeforeSave))
    , deleting_(deleting) {}

RowDeletedElsewhere::RowDeletedElsewhere(bool deleting)
    : DatabaseError(conflictWording(deleting ? Conflict::DeletedBeforeDelete : Conflict::DeletedBeforeSave))
    , deleting_(deleting) {}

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

static MessageHandler* installedHandler = nullptr;

void setMessageHandler(MessageHandler* handler) {
    installedHandler = handler;
}

void handleError(const std::exception& error) {
    if (installedHandler)
        installedHandler->showError(error);
    else
        qWarning("%s", error.what());
}

bool askQuestion(const QString& question) {
    return installedHandler && installedHandler->askQuestion(question);
}
