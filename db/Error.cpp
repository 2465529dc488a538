/*
 * Builds the data layer's errors and passes errors and questions to one installed handler. An
 * engine error records the action of the innermost EngineActionScope alive when it is constructed.
 * Given rules, it also takes their wording then.
 */
#include "db/Error.h"

#include "db/DatabaseRules.h"

#include <QDebug>
#include <utility>

// message_ has to be declared before utf8_, which is converted from it because the parameter is
// already moved from.
Error::Error(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
    , address_(__builtin_return_address(0)) {}

DatabaseError DatabaseError::of(const QString& component, const QString& message) {
    return DatabaseError(QStringLiteral("%1: %2").arg(component, message));
}

RowChangedElsewhere::RowChangedElsewhere(bool deleting, const DatabaseRules& rules)
    : DatabaseError(
          rules.conflictText(deleting ? Conflict::ChangedBeforeDelete : Conflict::ChangedBeforeSave))
    , deleting_(deleting) {}

RowDeletedElsewhere::RowDeletedElsewhere(bool deleting, const DatabaseRules& rules)
    : DatabaseError(
          rules.conflictText(deleting ? Conflict::DeletedBeforeDelete : Conflict::DeletedBeforeSave))
    , deleting_(deleting) {}

// "database is locked. " becomes "database is locked"; a text of only dots and spaces becomes
// empty.
static QString trimEngineMessage(QString text) {
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1].isSpace() || text[end - 1] == u'.'))
        --end;
    text.truncate(end);
    return text;
}

namespace {

EngineAction currentAction = EngineAction::Other;

} // namespace

EngineActionScope::EngineActionScope(EngineAction action)
    : outer_(std::exchange(currentAction, action)) {}

EngineActionScope::~EngineActionScope() {
    currentAction = outer_;
}

EngineError::EngineError(const QString& engineMessage, EngineFault fault)
    : Error(trimEngineMessage(engineMessage))
    , fault_(fault)
    , action_(currentAction) {}

EngineError::EngineError(const QString& engineMessage, EngineFault fault, const DatabaseRules& rules)
    : EngineError(engineMessage, fault) {
    // The delegated constructor has already set message, fault and action, so faultText can read
    // them here.
    shown_ = rules.faultText(*this);
}

DatabaseBusy::DatabaseBusy(const QString& engineMessage, const DatabaseRules& rules)
    : EngineError(engineMessage, EngineFault::Locked, rules) {}

Abort::Abort()
    : Error(QString()) {}

static MessageHandler* installedHandler = nullptr;

// Ownership stays with the caller; null sends errors back to the log.
void setMessageHandler(MessageHandler* handler) {
    installedHandler = handler;
}

void handleError(const std::exception& error) {
    if (installedHandler)
        installedHandler->showError(error);
    else
        qWarning("%s", error.what());
}

bool askQuestion(const QString& question, bool yesByDefault) {
    // Without a handler the answer is no, even when yesByDefault is true.
    return installedHandler && installedHandler->askQuestion(question, yesByDefault);
}
