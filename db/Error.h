#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class DatabaseRules;

// Every error a user can cause is one of these: it carries the exact text the
// error box shows, and where it was raised, for the start-up failure display.
class Error : public std::exception {
public:
    explicit Error(QString message);
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }
    virtual const char* className() const = 0;
    // What the error box shows: the message, unless the error is worded for the user apart from it.
    virtual QString shownText() const { return message_; }
    // Where the error was raised, for reports that name a code address.
    const void* address() const { return address_; }

private:
    QString message_;
    QByteArray utf8_;
    const void* address_;
};

// Raised by the data components themselves: data sets, fields, data-aware controls.
class DatabaseError : public Error {
public:
    using Error::Error;
    // The data set's own errors name the component: "ADOQuery1: <message>".
    static DatabaseError of(const QString& component, const QString& message);
    const char* className() const override { return "DatabaseError"; }
};

// A write that found its stored row no longer as it was read: another
// connection changed or deleted it since. The data layer only tells which;
// the text the user reads comes from the rules of the database that the
// connection was given.
enum class Conflict {
    ChangedBeforeSave,   // the save wrote nothing; the row's new values are shown
    DeletedBeforeSave,   // the save wrote nothing; the values wait in a new record
    ChangedBeforeDelete, // nothing was deleted; the row's new values are shown
    DeletedBeforeDelete, // the row was already gone
};
class RowChangedElsewhere : public DatabaseError {
public:
    // Whether the write was a delete rather than a save.
    RowChangedElsewhere(bool deleting, const DatabaseRules& rules);
    bool deleting() const { return deleting_; }

private:
    bool deleting_;
};

class RowDeletedElsewhere : public DatabaseError {
public:
    RowDeletedElsewhere(bool deleting, const DatabaseRules& rules);
    bool deleting() const { return deleting_; }

private:
    bool deleting_;
};

// What went wrong on the engine, as its own error code tells it. The layer
// that knows what the rows are words it for the user.
enum class EngineFault {
    Other,
    Locked,       // another connection held a lock longer than the wait
    TimedOut,     // the statement ran longer than it may
    DiskFull,     // no room left where the database is kept
    ReadOnly,     // the database may be read but not written
    Damaged,      // the file is not a database, or its content is broken
    Unavailable,  // the file is gone or cannot be read or written
    Unreachable,  // no connection to the server
    LoginRefused, // the server refused the login's password, or wanted one none was given for
    NotPermitted, // the login may not do this
    RuleRefused,  // a rule of the database (a constraint) refused the values
};

// What the user's action was asking of the engine when it failed.
enum class EngineAction {
    Other,
    Save,   // nothing was written; the values wait to be saved again
    Delete, // nothing was deleted
};

// While it lives, every engine failure raised is one of this action. Query
// opens one around a save and a delete; the data layer runs on the program's
// one thread, so the innermost scope is the action under way.
class EngineActionScope {
public:
    explicit EngineActionScope(EngineAction action);
    ~EngineActionScope();
    EngineActionScope(const EngineActionScope&) = delete;
    EngineActionScope& operator=(const EngineActionScope&) = delete;

private:
    EngineAction outer_;
};

// The database engine's own message. An engine words it for the user by
// the rules its connection was given; unworded, it reads as the message.
class EngineError : public Error {
public:
    // The engine's texts lose trailing blanks and full stops; the error box adds its own.
    explicit EngineError(const QString& engineMessage, EngineFault fault = EngineFault::Other);
    EngineError(const QString& engineMessage, EngineFault fault, const DatabaseRules& rules);
    const char* className() const override { return "EngineError"; }
    EngineFault fault() const { return fault_; }
    EngineAction action() const { return action_; }
    QString shownText() const override { return shown_.isNull() ? message() : shown_; }

private:
    EngineFault fault_;
    EngineAction action_;
    QString shown_;
};

// The engine's refusal because another program holds the database (its lock
// outlasted the wait): nothing was read or written, and trying again may work.
class DatabaseBusy : public EngineError {
public:
    DatabaseBusy(const QString& engineMessage, const DatabaseRules& rules);
    const char* className() const override { return "DatabaseBusy"; }
};

// A text that a field's type cannot take.
class ConversionError : public Error {
public:
    using Error::Error;
    const char* className() const override { return "ConversionError"; }
};

// Ends an operation without telling the user anything.
class Abort : public Error {
public:
    Abort();
    const char* className() const override { return "Abort"; }
};

// The one place where what the user must be told or asked is handed on: an
// error that left a user's action, and a question that only the user can
// answer ("Delete record?"). The data layer and the controls never show
// anything themselves; the application installs its box.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual void showError(const std::exception& error) = 0;
    // True when the user confirms. Enter confirms a question asked yes by
    // default, one the user has just chosen to do; any other it refuses.
    virtual bool askQuestion(const QString& question, bool yesByDefault) = 0;
};
// Without a handler, errors are logged and every question is answered no.
void setMessageHandler(MessageHandler* handler);
void handleError(const std::exception& error);
bool askQuestion(const QString& question, bool yesByDefault = false);

// Runs an action on behalf of the user and hands any error to the handler.
template <typename Action> bool guarded(Action&& action) {
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        handleError(error);
        return false;
    }
}
