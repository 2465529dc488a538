#include "calls/Journal.h"

#include "db/Connection.h"
#include "db/Error.h"
#include "db/JournalStore.h"
#include "db/RowStore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>

namespace {

const QString calls = QStringLiteral("Vse");
// The column that tells the rows of every journaled table apart.
const QString keyColumn = QStringLiteral("Код");

QJsonObject parsed(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A call's dates, to be shown as the register shows them.
FieldType columnType(const QString& table, const QString& column) {
    if (table == calls && column == u"Дата вызова")
        return FieldType::DateTime;
    if (table == calls && column == u"Дата рождения")
        return FieldType::Date;
    return FieldType::Text;
}

QString shown(const QString& table, const QString& column, const QJsonValue& value) {
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("пусто");
    if (value.isObject())
        return QStringLiteral("двоичные данные (%1 байт)")
            .arg(value.toObject().value(u"blob").toString().size() / 2);
    if (value.isDouble())
        return QStringLiteral("«%1»").arg(value.toVariant().toString());
    Field field;
    field.type = columnType(table, column);
    const QByteArray text = value.toString().toUtf8();
    return QStringLiteral("«%1»").arg(
        field.displayText(std::string_view(text.constData(), std::size_t(text.size()))));
}

QString utcBound(QDate day) {
    return QDateTime(day, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A call names a specialization and an action from the reference lists; a
// restored call must not name one that is gone.
void requireReferences(JournalStore& store, const JournalEntry& entry, const QJsonObject& values) {
    if (entry.table != calls)
        return;
    const struct {
        const char* column;
        const char* list;
        const char* listColumn;
        const char* what;
    } references[] = {
        {"Специализация бригады", "Specializaciy", "Специализация", "Специализации"},
        {"Действие", "Deistviy", "Действие", "Действия"},
    };
    for (const auto& reference : references) {
        const QJsonValue value = values.value(QString::fromUtf8(reference.column));
        if (!value.isString())
            continue;
        if (!store.listHolds(QString::fromUtf8(reference.list), QString::fromUtf8(reference.listColumn),
                             value.toString()))
            throw DatabaseError(QStringLiteral("%1 «%2» больше нет в справочнике; вызов № %3 не восстановлен")
                                    .arg(QString::fromUtf8(reference.what), value.toString())
                                    .arg(entry.key));
    }
}

QString rowName(const JournalEntry& entry) {
    return entry.table == calls ? QStringLiteral("Вызов № %1").arg(entry.key)
                                : QStringLiteral("Запись № %1 справочника").arg(entry.key);
}

} // namespace

QString JournalEntry::operationName() const {
    if (operation == u"INSERT")
        return QStringLiteral("Добавление");
    if (operation == u"DELETE")
        return QStringLiteral("Удаление");
    return QStringLiteral("Изменение");
}

QString JournalEntry::describe() const {
    const QJsonObject& columns = operation == u"INSERT" ? after : before;
    QStringList parts;
    for (auto column = columns.begin(); column != columns.end(); ++column) {
        if (operation == u"UPDATE")
            parts << QStringLiteral("%1: %2 → %3")
                         .arg(column.key(), shown(table, column.key(), column.value()),
                              shown(table, column.key(), after.value(column.key())));
        else
            parts << QStringLiteral("%1: %2").arg(column.key(), shown(table, column.key(), column.value()));
    }
    return parts.join(QStringLiteral("; "));
}

Journal::Journal(Connection& connection)
    : connection_(connection) {}

std::vector<JournalEntry> Journal::entries(const JournalFilter& filter) const {
    connection_.open();
    EngineConnection& engine = connection_.engine();
    const std::unique_ptr<JournalStore> store = engine.journalStore();
    QStringList conditions{QStringLiteral("1 = 1")};
    if (filter.from.isValid())
        conditions << QStringLiteral("\"Время\" >= ") + store->moment(QStringLiteral("from"));
    if (filter.to.isValid())
        conditions << QStringLiteral("\"Время\" < ") + store->moment(QStringLiteral("to"));
    if (filter.callKey)
        conditions << QStringLiteral("(\"Таблица\" = 'Vse' AND \"Код\" = :key)");
    const std::unique_ptr<ResultReader> reader = engine.prepare(
        QStringLiteral("SELECT \"Номер\", %1, \"Таблица\", \"Код\", \"Операция\", \"Было\", \"Стало\", "
                       "\"Пользователь\", \"Адрес клиента\" FROM Zhurnal WHERE %2 ORDER BY \"Номер\" DESC")
            .arg(store->timeText(QStringLiteral("Время")), conditions.join(QStringLiteral(" AND "))));
    if (filter.from.isValid())
        reader->bindNamed(QStringLiteral("from"), utcBound(filter.from).toUtf8());
    if (filter.to.isValid())
        reader->bindNamed(QStringLiteral("to"), utcBound(filter.to.addDays(1)).toUtf8());
    if (filter.callKey)
        reader->bindNamed(QStringLiteral("key"), QByteArray::number(*filter.callKey));
    RowStore rows(int(reader->fields().size()));
    std::vector<JournalEntry> entries;
    while (const RowStore::Row row = reader->addNextRow(rows)) {
        const auto text = [&](int column) {
            const Cell cell = rows.cell(row, column);
            return cell ? QString::fromUtf8(cell->data(), qsizetype(cell->size())) : QString();
        };
        JournalEntry entry;
        entry.number = text(0).toLongLong();
        entry.time = text(1);
        entry.table = text(2);
        entry.key = text(3).toLongLong();
        entry.operation = text(4);
        entry.before = parsed(text(5));
        entry.after = parsed(text(6));
        entry.user = text(7);
        entry.client = text(8);
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString Journal::confirmation(const JournalEntry& entry) {
    if (entry.operation == u"DELETE")
        return entry.table == calls
                   ? QStringLiteral("Восстановить удалённый вызов № %1?").arg(entry.key)
                   : QStringLiteral("Восстановить удалённую запись № %1 справочника?").arg(entry.key);
    return QStringLiteral("Вернуть %1 значения, которые были до изменения?").arg(rowName(entry).toLower());
}

void Journal::restore(const JournalEntry& entry) {
    if (entry.operation == u"INSERT")
        throw DatabaseError(
            QStringLiteral("Добавление нельзя восстановить: восстанавливаются удаления и изменения"));
    connection_.open();
    const std::unique_ptr<JournalStore> store = connection_.engine().journalStore();
    store->transaction([&] {
        const bool exists = store->rowExists(entry.table, keyColumn, entry.key);
        if (entry.operation == u"DELETE" && exists)
            throw DatabaseError(QStringLiteral("%1 уже есть; восстанавливать нечего").arg(rowName(entry)));
        if (entry.operation == u"UPDATE" && !exists)
            throw DatabaseError(
                QStringLiteral("%1 удалён; сначала восстановите удаление").arg(rowName(entry)));
        requireReferences(*store, entry, entry.before);
        if (entry.operation == u"DELETE")
            store->insert(entry.table, keyColumn, entry.key, entry.before);
        else
            store->update(entry.table, keyColumn, entry.key, entry.before);
    });
}
