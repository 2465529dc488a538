#include "db/postgresql/PgConnection.h"

#include "db/Connection.h"
#include "db/DatabaseRules.h"
#include "db/Error.h"
#include "db/postgresql/PgFault.h"
#include "db/postgresql/PgJournalStore.h"
#include "db/postgresql/PgResultReader.h"
#include "db/postgresql/PgRowWriter.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <libpq-fe.h>
#include <new>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <utility>

namespace {

// How long the program waits for the server between two looks at the windows.
constexpr int napMs = 20;
// A connection is given up after as long as a write waits for a lock, in whole seconds as libpq counts them.
constexpr int connectTimeoutMs = (Connection::busyTimeoutMs + 999) / 1000 * 1000;

// libpq breaks its messages into indented lines, some of them mid-sentence;
// a line that starts in lower case goes on from the one before.
QString engineText(const char* message) {
    QString text;
    const QStringList lines = QString::fromUtf8(message).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!text.isEmpty())
            text += trimmed.front().isLower() ? u' ' : u'\n';
        text += trimmed;
    }
    return text;
}

// The server's own message for a failed statement; libpq's, when the
// connection itself failed.
QString failureText(pg_conn* connection, const pg_result* result) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return engineText(primary ? primary : PQerrorMessage(connection));
}

// What libpq said of a link that failed, as it says it by default, and the
// codes of the server's errors in it. libpq is asked for its full account,
// which gives each server error's SQLSTATE after its severity and where in the
// server it arose; the codes tell what failed in any language the server
// speaks, and the rest is left out again.
struct LinkFailure {
    QString text;
    QStringList states;
};

LinkFailure linkFailure(pg_conn* connection) {
    static const QRegularExpression state(QStringLiteral(":  ([0-9A-Z]{5}): "));
    static const QRegularExpression location(QStringLiteral("^LOCATION:  [^\\n]*\\n?"),
                                             QRegularExpression::MultilineOption);
    QString account = QString::fromUtf8(PQerrorMessage(connection));
    account.remove(location);
    LinkFailure failure;
    for (auto found = state.globalMatch(account); found.hasNext();)
        failure.states << found.next().captured(1);
    account.replace(state, QStringLiteral(":  "));
    failure.text = engineText(account.toUtf8().constData());
    return failure;
}

// The value of one of the link's settings, as libpq read them; empty when unset.
QByteArray setting(pg_conn* connection, const char* keyword) {
    QByteArray value;
    PQconninfoOption* options = PQconninfo(connection);
    for (PQconninfoOption* option = options; option && option->keyword; ++option)
        if (qstrcmp(option->keyword, keyword) == 0 && option->val)
            value = option->val;
    PQconninfoFree(options);
    return value;
}

// Whether the link was to check the server's certificate.
bool verifying(pg_conn* connection) {
    return setting(connection, "sslmode").startsWith("verify-");
}

// The address libpq is trying now. Its own blocking connect gives each
// address the whole connect timeout before it tries the next.
QByteArray attemptedAddress(pg_conn* connection) {
    return QByteArray(PQhost(connection)) + '\n' + PQhostaddr(connection) + '\n' + PQport(connection);
}

// A connection that was not made: a server the program cannot reach; one
// that refused the password given (invalid_password), or asked for one that
// no password file or setting gave, where the network did its part; or one
// whose certificate did not match, which fails the link while libpq
// negotiates its encryption, before the server says anything. That one the
// person is told naming the server, before libpq's own account of what did
// not match.
EngineError connectionFailure(pg_conn* connection, ConnStatusType failedAt, const DatabaseRules& rules) {
    const LinkFailure failure = linkFailure(connection);
    if (PQconnectionNeedsPassword(connection) ||
        (PQconnectionUsedPassword(connection) && failure.states.contains(QLatin1String("28P01"))))
        return EngineError(failure.text, EngineFault::LoginRefused, rules);
    if (failedAt != CONNECTION_SSL_STARTUP || !verifying(connection))
        return EngineError(failure.text, EngineFault::Unreachable, rules);
    return EngineError(rules.certificateRefusedText(QString::fromUtf8(PQhost(connection)), failure.text));
}

// While it lives, libpq gives its full account of a link's failure, which
// linkFailure reads; statements' failures read as libpq words them by default.
class FullAccount {
public:
    explicit FullAccount(pg_conn* connection)
        : connection_(connection) {
        PQsetErrorVerbosity(connection_, PQERRORS_VERBOSE);
    }
    ~FullAccount() { PQsetErrorVerbosity(connection_, PQERRORS_DEFAULT); }
    FullAccount(const FullAccount&) = delete;
    FullAccount& operator=(const FullAccount&) = delete;

private:
    pg_conn* connection_;
};

// Makes the link that PQconnectStartParams or PQresetStart began, a step
// each time its socket is ready, giving each address it tries no longer than
// a connection may take, as libpq's own blocking connect does; between naps,
// whoever shows the program keeps it showing where asked. An address that
// has not answered the connect in that time has its socket shut, which ends
// the connect: libpq takes that as the address failing and tries the next
// server of the list, so a standby named after a machine that died is still
// reached. One that answered and then stops is not waited for any longer.
// Returns the step libpq stood at before its last: where the link failed, if
// it did.
ConnStatusType makeLink(pg_conn* connection, PostgresPollingStatusType (*step)(pg_conn*), bool keepShowing,
                        const DatabaseRules& rules) {
    ConnStatusType reached = PQstatus(connection);
    if (reached == CONNECTION_BAD)
        return reached;
    QByteArray attempt = attemptedAddress(connection);
    QElapsedTimer waited;
    waited.start();
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status == PGRES_POLLING_READING || status == PGRES_POLLING_WRITING) {
        if (const QByteArray now = attemptedAddress(connection); now != attempt) {
            attempt = now;
            waited.restart();
        }
        const qint64 left = connectTimeoutMs - waited.elapsed();
        if (left <= 0) {
            if (PQstatus(connection) != CONNECTION_STARTED)
                throw EngineError(QStringLiteral("timeout expired"), EngineFault::Unreachable, rules);
            shutdown(PQsocket(connection), SHUT_RDWR);
            waited.restart();
            reached = PQstatus(connection);
            status = step(connection);
            continue;
        }
        pollfd socket{PQsocket(connection), short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (poll(&socket, 1, keepShowing ? napMs : int(left)) == 0) {
            if (keepShowing)
                Connection::waiting();
        } else {
            reached = PQstatus(connection);
            status = step(connection);
        }
    }
    return reached;
}

// The server processes of this program's open links: what they notify is the
// program's own doing.
std::set<int>& ownSessions() {
    static std::set<int> sessions;
    return sessions;
}

} // namespace

void PgResultClear::operator()(pg_result* result) const {
    PQclear(result);
}

namespace {

// What failed: the server's code for a statement it refused; a link that
// broke has none.
EngineFault failure(pg_conn* connection, const pg_result* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state && PQstatus(connection) != CONNECTION_OK)
        return EngineFault::Unreachable;
    return pgFault(state);
}

// The result of a statement that succeeded; the server's message for one that failed.
PgResult succeeded(pg_conn* connection, PgResult result, const DatabaseRules& rules) {
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw EngineError(failureText(connection, result.get()), failure(connection, result.get()), rules);
    return result;
}

} // namespace

PgConnection::PgConnection(const QString& uri, std::shared_ptr<DatabaseRules> rules)
    : rules_(std::move(rules)) {
    // Dates travel as ISO text, the form the fields read and write on either
    // engine. Waiting for another workstation's lock ends as a SQLite write's
    // wait does; a statement that runs on for twice as long is ended too, so
    // nothing waits forever, and a lock wait still reports as one. The whole
    // result of a query is always read, so the planner plans for all of it.
    const QByteArray options =
        "-c DateStyle=ISO -c lock_timeout=" + QByteArray::number(Connection::busyTimeoutMs) +
        " -c statement_timeout=" + QByteArray::number(2 * Connection::busyTimeoutMs) +
        " -c cursor_tuple_fraction=1";
    const QByteArray database = uri.toUtf8();
    const QByteArray connectSeconds = QByteArray::number(connectTimeoutMs / 1000);
    const char* keywords[] = {"dbname",          "client_encoding",           "options",
                              "connect_timeout", "fallback_application_name", nullptr};
    const char* values[] = {database.constData(),       "UTF8",    options.constData(),
                            connectSeconds.constData(), "ambulog", nullptr};
    connection_ = PQconnectStartParams(keywords, values, 1);
    if (!connection_)
        throw std::bad_alloc();
    PQsetNoticeReceiver(connection_, &PgConnection::receiveNotice, this);
    try {
        const FullAccount account(connection_);
        const ConnStatusType failedAt = makeLink(connection_, PQconnectPoll, false, *rules_);
        if (PQstatus(connection_) != CONNECTION_OK)
            throw connectionFailure(connection_, failedAt, *rules_);
    } catch (...) {
        PQfinish(connection_);
        throw;
    }
    session_ = PQbackendPID(connection_);
    ownSessions().insert(session_);
}

PgConnection::~PgConnection() {
    ownSessions().erase(session_);
    PQfinish(connection_);
}

std::unique_ptr<ResultReader> PgConnection::prepare(const QString& sql) {
    return std::make_unique<PgResultReader>(*this, sql);
}

std::unique_ptr<RowWriter> PgConnection::rowWriter(const std::vector<Field>& fields) {
    return std::make_unique<PgRowWriter>(*this, fields);
}

std::unique_ptr<JournalStore> PgConnection::journalStore() {
    return std::make_unique<PgJournalStore>(*this);
}

// A server that shut down or ended the connection has said so on the socket;
// reading what is there finds out without waiting, and a new connection
// spares the user an error for a server that is back.
// The server's notices are not for the user, who hears of a failed statement
// from its own message. A fatal one that arrives between statements is the
// server ending the connection, which closes a moment later.
void PgConnection::receiveNotice(void* connection, const pg_result* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0))
        static_cast<PgConnection*>(connection)->ended_ = true;
}

bool PgConnection::dropped() {
    pollfd socket{PQsocket(connection_), POLLIN, 0};
    while (PQstatus(connection_) == CONNECTION_OK && poll(&socket, 1, 0) > 0 && PQconsumeInput(connection_))
        ;
    return PQstatus(connection_) != CONNECTION_OK || ended_;
}

void PgConnection::reconnectIfDropped() {
    if (!dropped())
        return;
    ended_ = false;
    resetting_ = false;
    reconnect();
}

// Makes the connection again as PQreset does, but waits for the server in
// naps as a statement's reply is waited for, and no longer than the first
// connection may take: a link that is cut answers nothing at all.
void PgConnection::reconnect() {
    {
        const FullAccount account(connection_);
        if (!PQresetStart(connection_))
            throw connectionFailure(connection_, CONNECTION_BAD, *rules_);
        const ConnStatusType failedAt = makeLink(connection_, PQresetPoll, true, *rules_);
        if (PQstatus(connection_) != CONNECTION_OK)
            throw connectionFailure(connection_, failedAt, *rules_);
    }
    linked();
}

void PgConnection::linked() {
    ownSessions().erase(session_);
    session_ = PQbackendPID(connection_);
    ownSessions().insert(session_);
    for (const QByteArray& channel : channels_)
        listen(channel);
    if (notificationHandler_)
        notificationHandler_();
}

void PgConnection::listen(const QByteArray& channel) {
    char* quoted = PQescapeIdentifier(connection_, channel.constData(), size_t(channel.size()));
    const QByteArray statement = "LISTEN " + QByteArray(quoted);
    PQfreemem(quoted);
    exec(statement);
    if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end())
        channels_.push_back(channel);
}

int PgConnection::notificationSocket() const {
    return PQsocket(connection_);
}

void PgConnection::setNotificationHandler(std::function<void()> handler) {
    notificationHandler_ = std::move(handler);
}

// Whatever arrived with a statement's reply waits in libpq; no socket
// readiness will tell of it again.
void PgConnection::collectNotifications() {
    while (PGnotify* notification = PQnotifies(connection_)) {
        if (!ownSessions().contains(notification->be_pid))
            notifications_.emplace_back(notification->extra);
        PQfreemem(notification);
    }
}

std::vector<QByteArray> PgConnection::takeNotifications() {
    if (!resetting_ && PQstatus(connection_) == CONNECTION_OK) {
        PQconsumeInput(connection_);
        collectNotifications();
    }
    return std::exchange(notifications_, {});
}

// libpq makes the link again in steps, each when the socket is ready; before
// the first, as if it had asked to write.
EngineConnection::LinkStep PgConnection::resumeLink() {
    if (!resetting_) {
        if (PQstatus(connection_) == CONNECTION_OK && !ended_)
            return LinkStep::Up;
        ended_ = false;
        if (!PQresetStart(connection_))
            return LinkStep::Down;
        resetting_ = true;
        return LinkStep::WaitToWrite;
    }
    switch (PQresetPoll(connection_)) {
    case PGRES_POLLING_READING:
        return LinkStep::WaitToRead;
    case PGRES_POLLING_WRITING:
        return LinkStep::WaitToWrite;
    case PGRES_POLLING_OK:
        resetting_ = false;
        try {
            linked();
        } catch (const EngineError&) {
            return LinkStep::Down;
        }
        return LinkStep::Up;
    default:
        resetting_ = false;
        return LinkStep::Down;
    }
}

PgResult PgConnection::exec(const QByteArray& sql, const std::vector<Value>& parameters, Cells cells) {
    reconnectIfDropped();
    std::vector<const char*> texts;
    std::vector<int> lengths;
    texts.reserve(parameters.size());
    lengths.reserve(parameters.size());
    for (const Value& value : parameters) {
        texts.push_back(value ? value->constData() : nullptr);
        lengths.push_back(value ? int(value->size()) : 0);
    }
    return succeeded(
        connection_,
        lastResult(PQsendQueryParams(connection_, sql.constData(), int(parameters.size()), nullptr,
                                     texts.data(), lengths.data(), nullptr, cells == Cells::Binary ? 1 : 0)),
        *rules_);
}

void PgConnection::run(const QByteArray& script) {
    reconnectIfDropped();
    succeeded(connection_, lastResult(PQsendQuery(connection_, script.constData())), *rules_);
}

void PgConnection::begin() {
    try {
        exec("BEGIN");
    } catch (const EngineError&) {
        // A connection found closed only by this first statement is made
        // again at once: nothing has run yet that a second try could repeat.
        if (PQstatus(connection_) == CONNECTION_OK)
            throw;
        exec("BEGIN");
    }
}

void PgConnection::rollBack() {
    if (PQstatus(connection_) == CONNECTION_OK && PQtransactionStatus(connection_) != PQTRANS_IDLE)
        lastResult(PQsendQuery(connection_, "ROLLBACK"));
}

// The result that PQexec would give for the statement just sent: the last of
// a script's, or the one it stopped at, a COPY that waits for its data or a
// broken link. A statement that waits for another login's row or table lock
// lets whoever shows the program keep it showing meanwhile. The connection
// stays blocking, so the statement has gone out whole once it is sent and only
// the reply is waited for here. No result means it was never sent, and libpq
// says why.
PgResult PgConnection::lastResult(bool sent) {
    PgResult last;
    if (!sent)
        return last;
    while (PgResult next = nextResult()) {
        last = std::move(next);
        const ExecStatusType status = PQresultStatus(last.get());
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
            PQstatus(connection_) == CONNECTION_BAD)
            break;
    }
    if (!channels_.empty()) {
        collectNotifications();
        if (!notifications_.empty() && notificationHandler_)
            notificationHandler_();
    }
    return last;
}

// The next result, waited for in naps long enough that a reply over the
// network usually comes within the first: a nap the server says nothing in is
// a wait worth showing.
PgResult PgConnection::nextResult() {
    pollfd socket{PQsocket(connection_), POLLIN, 0};
    while (PQisBusy(connection_)) {
        if (poll(&socket, 1, napMs) == 0)
            Connection::waiting();
        else if (!PQconsumeInput(connection_))
            // The link broke. libpq, asked for the result now, would add its
            // complaint about the closed socket to what it already said; this
            // is the result it gives when it finds the break itself.
            return PgResult(PQmakeEmptyPGresult(connection_, PGRES_FATAL_ERROR));
    }
    return PgResult(PQgetResult(connection_));
}

Cell pgCell(const pg_result* result, int row, int column) {
    if (PQgetisnull(result, row, column))
        return std::nullopt;
    return std::string_view(PQgetvalue(result, row, column), std::size_t(PQgetlength(result, row, column)));
}
