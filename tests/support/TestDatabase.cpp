#include "TestDatabase.h"

#include "db/DatabasePath.h"

#include <QFile>
#include <QTest>
#include <sqlite3.h>

namespace {

void bindAll(sqlite3_stmt* statement, const QVariantList& values) {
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

QStringList queryRows(const QString& path, const QString& sql, const QVariantList& values) {
    sqlite3* db = openOtherConnection(path);
    sqlite3_stmt* statement = nullptr;
    QStringList result;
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
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (step != SQLITE_DONE)
        qFatal("SQL failed: %s: %s", qPrintable(sql), qPrintable(error));
    return result;
}

sqlite3* openOtherConnection(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    return db;
}

TestDatabase::TestDatabase()
    : TestDatabase(QStringLiteral(AMBULOG_SCHEMA)) {}

TestDatabase::TestDatabase(const QString& schemaPath)
    : path_(folder_.filePath(QStringLiteral("calls.db"))) {
    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly))
        qFatal("cannot read the schema");
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    if (sqlite3_exec(db, schema.readAll().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("schema refused: %s", error);
    sqlite3_close(db);
    setCallDatabasePath(path_);
}

TestDatabase::~TestDatabase() = default;

void TestDatabase::exec(const QString& sql, const QVariantList& values) const {
    queryRows(path_, sql, values);
}

QStringList TestDatabase::rows(const QString& sql, const QVariantList& values) const {
    return queryRows(path_, sql, values);
}

QString TestDatabase::value(const QString& sql, const QVariantList& values) const {
    const QStringList result = rows(sql, values);
    return result.isEmpty() ? QString() : result.first();
}

void TestDatabase::addCall(const QVariantMap& columns) const {
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto column = columns.cbegin(); column != columns.cend(); ++column) {
        names << u'"' + column.key() + u'"';
        marks << QStringLiteral("?");
        values << column.value();
    }
    exec(QStringLiteral("INSERT INTO Vse (%1) VALUES (%2)").arg(names.join(u','), marks.join(u',')), values);
}

void TestDatabase::addCalls(const QStringList& specializations) const {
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
    return value(QStringLiteral("SELECT count(*) FROM Vse")).toInt();
}
