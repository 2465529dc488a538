/*
 * Gives each test its own call database, an SQLite file or a PostgreSQL database, and points the
 * program at it through setCallDatabasePath. A non-null server_ marks the PostgreSQL case, and
 * rows() picks the engine by it; exec, value, addCall and callCount all go through rows(). The
 * server connection stays open between calls, while each SQLite call opens and closes its own.
 * Failed SQL ends the test run through qFatal, except in refusal(), which returns the message.
 */
#include "TestDatabase.h"

#include "db/DatabasePath.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

QByteArray readSchema(const QString& path) {
    QFile schema(path);
    if (!schema.open(QIODevice::ReadOnly))
        qFatal("cannot read the schema %s", qPrintable(path));
    return schema.readAll();
}

// A connection to the test server; with no database named, libpq's default one.
pg_conn* connectToServer(const QByteArray& database = {}) {
    // libpq pairs the two arrays up to the null keyword and treats a null value as not given,
    // which is how an empty name leads to the default database. The ISO date style keeps dates in
    // the year-first form whatever the server's own setting.
    const char* keywords[] = {"dbname", "client_encoding", "options", nullptr};
    const char* values[] = {database.isEmpty() ? nullptr : database.constData(), "UTF8", "-c DateStyle=ISO",
                            nullptr};
    pg_conn* connection = PQconnectdbParams(keywords, values, 0);
    if (PQstatus(connection) != CONNECTION_OK)
        qFatal("the test server cannot be reached (run the test under pg_virtualenv): %s",
               PQerrorMessage(connection));
    return connection;
}

void runScript(pg_conn* server, const QByteArray& script) {
    // PQexec runs several statements from one string and returns the result of the last, so a
    // script has to end with a command that yields no rows.
    PGresult* result = PQexec(server, script.constData());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        qFatal("schema refused: %s", PQerrorMessage(server));
    PQclear(result);
}

// The tests write "?" for each value, as SQLite takes them; the server numbers them.
QByteArray numberedParameters(const QString& sql) {
    QString text;
    int number = 0;
    // Holds the quote character while inside a quoted part and is null outside, so a question mark
    // in a literal or a quoted name is kept: "a = '?' AND b = ?" becomes "a = '?' AND b = $1". A
    // doubled quote closes and reopens the part at once, which leaves the state right.
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull())
            quote = c == quote ? QChar() : quote;
        else if (c == u'\'' || c == u'"')
            quote = c;
        if (quote.isNull() && c == u'?')
            text += u'$' + QString::number(++number);
        else
            text += c;
    }
    return text.toUtf8();
}

QStringList serverRows(pg_conn* connection, const QString& sql, const QVariantList& values) {
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    for (const QVariant& value : values)
        texts.push_back(value.isNull() ? QByteArray() : value.toString().toUtf8());
    // A null variant becomes a null pointer, which libpq sends as SQL NULL, while an empty string
    // stays an empty string. The pointers refer into texts, which must live until the query has
    // run.
    for (std::size_t i = 0; i < texts.size(); ++i)
        pointers.push_back(values[qsizetype(i)].isNull() ? nullptr : texts[i].constData());
    // No parameter types are given, so the server infers each from its place in the statement;
    // values and results travel as text.
    PGresult* result = PQexecParams(connection, numberedParameters(sql).constData(), int(pointers.size()),
                                    nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        qFatal("SQL failed: %s: %s", qPrintable(sql), PQerrorMessage(connection));
    QStringList rows;
    // A command without a result set has no tuples and gives an empty list. Otherwise each row is
    // one string, such as "1|<null>|x".
    for (int row = 0; row < PQntuples(result); ++row) {
        QStringList cells;
        for (int column = 0; column < PQnfields(result); ++column)
            cells << (PQgetisnull(result, row, column) ? QStringLiteral("<null>")
                                                       : QString::fromUtf8(PQgetvalue(result, row, column)));
        rows << cells.join(u'|');
    }
    PQclear(result);
    return rows;
}

void bindAll(sqlite3_stmt* statement, const QVariantList& values) {
    // SQLite numbers parameters from 1, hence i + 1. Text and blobs are bound with
    // SQLITE_TRANSIENT so that SQLite copies them, because the temporary byte arrays are gone once
    // the bind call ends.
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        if (value.isNull())
            sqlite3_bind_null(statement, i + 1);
        else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
            sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        else if (value.typeId() == QMetaType::Double)
            sqlite3_bind_double(statement, i + 1, value.toDouble());
        else if (value.typeId() == QMetaType::QByteArray)
            sqlite3_bind_blob(statement, i + 1, value.toByteArray().constData(),
                              int(value.toByteArray().size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(statement, i + 1, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }
}

} // namespace

void addEngineColumn() {
    QTest::addColumn<QString>("engine");
}

QTestData& engineRow(const QString& engine, const char* name) {
    // The engine fills the first column, so the caller streams the values of its further columns
    // after it.
    return QTest::addRow("%s: %s", qPrintable(engine), name) << engine;
}

void onEveryEngine() {
    addEngineColumn();
    for (const QString& engine : engines)
        QTest::newRow(qPrintable(engine)) << engine;
}

QStringList queryRows(const QString& path, const QString& sql, const QVariantList& values) {
    sqlite3* db = openOtherConnection(path);
    sqlite3_stmt* statement = nullptr;
    QStringList result;
    // Only the first statement in the text is compiled; anything after it is ignored.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        qFatal("SQL refused: %s: %s", qPrintable(sql), qPrintable(error));
    }
    bindAll(statement, values);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            cells << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
        }
        result << cells.join(u'|');
    }
    // Copied before the connection is closed, since the message belongs to it. It is used only if
    // the last step was not SQLITE_DONE.
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (step != SQLITE_DONE)
        qFatal("SQL failed: %s: %s", qPrintable(sql), qPrintable(error));
    return result;
}

// Without the create flag a missing file is an error rather than a new empty database. The caller
// closes the connection.
sqlite3* openOtherConnection(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    return db;
}

// The delegated constructor has already set server_ when the body runs. A test that names its own
// schema calls that constructor directly and so gets no journal on the server.
TestDatabase::TestDatabase(const QString& engine)
    : TestDatabase(engine,
                   QString::fromUtf8(engine == postgresEngine ? AMBULOG_SCHEMA_POSTGRESQL : AMBULOG_SCHEMA)) {
    // A server database is made with its journal, as make-database makes
    // one; a file gets its journal when the program first opens it.
    if (server_)
        runScript(server_, readSchema(QString::fromUtf8(AMBULOG_JOURNAL_POSTGRESQL)));
}

TestDatabase::TestDatabase(const QString& engine, const QString& schemaPath) {
    const QByteArray schema = readSchema(schemaPath);
    if (engine == postgresEngine) {
        // The process id keeps test programs running side by side apart, and the counter separates
        // databases within one process: ambulog_test_4321_2.
        static int created = 0;
        serverDatabase_ = "ambulog_test_" + QByteArray::number(QCoreApplication::applicationPid()) + '_' +
                          QByteArray::number(++created);
        pg_conn* server = connectToServer();
        // An identifier cannot be a bound parameter, so the name is put into the text. PostgreSQL
        // accepts an encoding and locale that differ from the default template's only when copying
        // template0.
        serverRows(server,
                   QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' LOCALE 'C' TEMPLATE template0")
                       .arg(QString::fromLatin1(serverDatabase_)),
                   {});
        PQfinish(server);
        server_ = connectToServer(serverDatabase_);
        runScript(server_, schema);
        // WriteLock takes the database name from whatever follows the last slash here.
        path_ = QStringLiteral("postgresql:///") + QString::fromLatin1(serverDatabase_);
    } else {
        path_ = folder_.filePath(QStringLiteral("calls.db"));
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            qFatal("cannot create %s: %s", qPrintable(path_), db ? sqlite3_errmsg(db) : "out of memory");
        char* error = nullptr;
        if (sqlite3_exec(db, schema.constData(), nullptr, nullptr, &error) != SQLITE_OK)
            qFatal("schema refused: %s", error);
        sqlite3_close(db);
    }
    // The path is set for the whole process, so the database made last is the one in effect.
    setCallDatabasePath(path_);
}

TestDatabase::~TestDatabase() {
    if (!server_)
        return;
    // A database cannot be dropped over a connection to itself, so this one is closed and another
    // opened to the default database. FORCE ends sessions the program may still have there.
    PQfinish(server_);
    pg_conn* server = connectToServer();
    serverRows(server,
               QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(QString::fromLatin1(serverDatabase_)), {});
    PQfinish(server);
}

void TestDatabase::exec(const QString& sql, const QVariantList& values) const {
    rows(sql, values);
}

QStringList TestDatabase::rows(const QString& sql, const QVariantList& values) const {
    return server_ ? serverRows(server_, sql, values) : queryRows(path_, sql, values);
}

// Returns an empty string when the statement is accepted, and then its changes stay in the
// database.
QString TestDatabase::refusal(const QString& sql) const {
    QString message;
    if (server_) {
        PGresult* result = PQexec(server_, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            message = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        // The message was copied above because clearing the result frees its fields.
        PQclear(result);
        return message;
    }
    sqlite3* db = openOtherConnection(path_);
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return message;
}

QString TestDatabase::serverPlan(const QString& sql, const QVariantList& values) const {
    // With sequential scans discouraged, the plan shows whether an index can serve the query even
    // on a table too small for the planner to prefer one. The setting lasts for the rest of this
    // connection's session.
    exec(QStringLiteral("SET enable_seqscan = off"));
    return rows(QStringLiteral("EXPLAIN ") + sql, values).join(u'\n');
}

// Makes the server database refuse or accept connections, working from the default database. While
// it is unreachable server_ is null, so a test has to make it reachable again before using rows()
// or letting the destructor drop the database.
void TestDatabase::setServerReachable(bool reachable) const {
    const QString name = QString::fromLatin1(serverDatabase_);
    pg_conn* server = connectToServer();
    serverRows(
        server,
        QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS %2").arg(name, reachable ? u"true" : u"false"),
        {});
    if (reachable) {
        // Has to follow the ALTER above, as the server refuses this connection until then.
        server_ = connectToServer(serverDatabase_);
    } else {
        PQfinish(server_);
        server_ = nullptr;
        const QString others = QStringLiteral("FROM pg_stat_activity WHERE datname = '%1'").arg(name);
        // New connections are already barred, so an ended session cannot come back. Terminating
        // only signals a backend, hence the wait of up to ten seconds for the count to reach 0.
        serverRows(server, QStringLiteral("SELECT pg_terminate_backend(pid) ") + others, {});
        QTRY_COMPARE_WITH_TIMEOUT(serverRows(server, QStringLiteral("SELECT count(*) ") + others, {}),
                                  QStringList{QStringLiteral("0")}, 10000);
    }
    PQfinish(server);
}

WriteLock::WriteLock(const TestDatabase& database) {
    if (database.onServer()) {
        server_ = connectToServer(database.path().section(u'/', -1).toUtf8());
        serverRows(server_, QStringLiteral("BEGIN"), {});
        // LOCK TABLE needs an open transaction, and with no mode named it takes the strongest
        // lock, which holds up readers as well as writers.
        serverRows(server_, QStringLiteral("LOCK TABLE Vse"), {});
    } else {
        file_ = openOtherConnection(database.path());
        // Takes the lock at once, where a plain BEGIN would wait for the first write.
        if (sqlite3_exec(file_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("cannot lock %s", qPrintable(database.path()));
    }
}

WriteLock::~WriteLock() {
    if (server_) {
        // Closing the connection rolls its open transaction back, which releases the table.
        PQfinish(server_);
    } else {
        sqlite3_exec(file_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(file_);
    }
}

QString TestDatabase::value(const QString& sql, const QVariantList& values) const {
    const QStringList result = rows(sql, values);
    // Gives the whole first row, so several columns come joined by bars. No rows give a null
    // string, while an SQL NULL gives "<null>".
    return result.isEmpty() ? QString() : result.first();
}

void TestDatabase::addCall(const QVariantMap& columns) const {
    QStringList names;
    QStringList marks;
    QVariantList values;
    // One pass fills the three lists, so names, marks and values stay in step. Names are quoted
    // because they contain spaces; columns A and B give ("A","B") VALUES (?,?).
    for (auto column = columns.cbegin(); column != columns.cend(); ++column) {
        names << u'"' + column.key() + u'"';
        marks << QStringLiteral("?");
        values << column.value();
    }
    exec(QStringLiteral("INSERT INTO Vse (%1) VALUES (%2)").arg(names.join(u','), marks.join(u',')), values);
}

void TestDatabase::addCalls(const QStringList& specializations) const {
    // Numbering restarts at 1 on each call. Days run from 1 to 28 and then repeat, so call 28
    // falls on 2024-01-28 and call 29 on 2024-01-01 again; odd numbers are men and even ones
    // women.
    int number = 1;
    for (const QString& specialization : specializations) {
        addCall({{QStringLiteral("Номер бригады"), number},
                 {QStringLiteral("Специализация бригады"), specialization},
                 {QStringLiteral("Дата вызова"),
                  QStringLiteral("2024-01-%1 10:00:00").arg((number - 1) % 28 + 1, 2, 10, QChar(u'0'))},
                 {QStringLiteral("Адрес"), QStringLiteral("ул. Ленина, д. %1").arg(number)},
                 {QStringLiteral("ФИО пациента"), QStringLiteral("Пациент %1").arg(number)},
                 {QStringLiteral("Пол"), number % 2 ? QStringLiteral("М") : QStringLiteral("Ж")}});
        ++number;
    }
}

int TestDatabase::callCount() const {
    // Both engines return the count as text.
    return value(QStringLiteral("SELECT count(*) FROM Vse")).toInt();
}
