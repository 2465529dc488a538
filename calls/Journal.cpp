/*
 * Reads the change journal, puts its entries into words and restores rows from them. entries turns
 * the journal's rows into JournalEntry values, whose before and after objects feed everything
 * else. question compares an entry with the row as it is now and returns the values it found along
 * with the text. Passing those values on to restore makes the write depend on the row still being
 * as the user saw it. The helpers above the class share one way of showing and comparing JSON
 * values, so descriptions, questions and checks agree.
 */
#include "calls/Journal.h"

#include "calls/CallTables.h"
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

// Text that is empty or is not a JSON object gives an empty object, so an entry without a before
// or after simply has no columns there.
QJsonObject parsed(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A column's dates, to be shown as the register shows them.
FieldType columnType(const QString& table, const QString& column) {
    if (const CallTable* described = callTable(table))
        for (const CallColumn& each : described->columns)
            if (each.name == column)
                return each.type;
    // An unknown table or column falls back to plain text, so old entries can still be shown.
    return FieldType::Text;
}

// The kinds are told apart by JSON type first; only what is neither missing, an object nor a
// number is formatted by the column's own type.
QString shown(const QString& table, const QString& column, const QJsonValue& value) {
    // A key absent from a JSON object reads as undefined, so a missing column shows the same as a
    // null one.
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("пусто");
    // Binary data is shown by its size only. Two characters of the string make one byte, so 10
    // characters read as 5 bytes.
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

// The filter's days are local while the journal's times are UTC. At UTC+3, 10 May 2024 starts at
// "2024-05-09 21:00:00.000".
QString utcBound(QDate day) {
    return QDateTime(day, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A call never requires its values to be in their reference lists, so a
// restore puts back a value that has left its list; the question only says so.
// "Специализации «Линейная» больше нет в справочнике", one sentence for each
// value the row would get back that its list no longer holds.
QStringList valuesLeftTheirLists(JournalStore& store, const JournalEntry& entry) {
    QStringList sentences;
    if (entry.table != calls)
        return sentences;
    for (const CallColumn& column : callsTable().columns) {
        // A column without a reference list has nothing its value could have left.
        if (column.list.table.isEmpty())
            continue;
        const QJsonValue value = entry.before.value(column.name);
        // Only strings are looked up, so a null or missing value raises no sentence.
        if (value.isString() && !store.listHolds(column.list.table, column.list.column, value.toString()))
            sentences << QStringLiteral("%1 «%2» больше нет в справочнике")
                             .arg(column.list.named, value.toString());
    }
    return sentences;
}

// The columns in the order of the table, so that a call reads as the register
// shows it; a column the list does not know comes last.
QStringList inTableOrder(const QString& table, const QJsonObject& values) {
    QStringList ordered;
    for (const QString& column : journaledColumns(table))
        if (values.contains(column))
            ordered << column;
    // Appends what the table's description did not cover, in the JSON object's key order, so no
    // journaled column is dropped from the text.
    for (auto column = values.begin(); column != values.end(); ++column)
        if (!ordered.contains(column.key()))
            ordered << column.key();
    return ordered;
}

// The engine may give a value back as text where the journal holds a number.
bool sameValue(const QJsonValue& one, const QJsonValue& other) {
    // Nulls and objects are compared as JSON because the text comparison below would blur them: a
    // null would equal an empty string, and two different binary values would both turn into empty
    // text.
    if (one.isNull() || other.isNull() || one.isObject() || other.isObject())
        return one == other;
    // As text, the number 6 and the string "6" are the same value.
    return one.toVariant().toString() == other.toVariant().toString();
}

// Starts with a capital for use at the head of a sentence; callers that need it further in lower
// its case.
QString rowName(const JournalEntry& entry) {
    return entry.table == calls ? QStringLiteral("Вызов № %1").arg(entry.key)
                                : QStringLiteral("Запись № %1 справочника").arg(entry.key);
}

// Whether the row holds other values than the entry left in its columns: a
// later change that the restore would undo. A gone row has none.
bool changedSince(const JournalEntry& entry, const QJsonObject& now) {
    // Without this, a deleted row would seem to differ in every column. The question then mentions
    // no later change, and restore itself refuses because the row is gone.
    if (now.isEmpty())
        return false;
    // Only the columns this entry wrote are compared; a later change to other columns does not
    // count, as the restore leaves them alone.
    for (auto column = entry.after.begin(); column != entry.after.end(); ++column)
        if (!sameValue(now.value(column.key()), column.value()))
            return true;
    return false;
}

// "После этой записи журнала вызов № 6 изменили снова: Адрес: сейчас «C»,
// вернётся «addr6», потеряется «C»".
QString laterChange(const JournalEntry& entry, const QJsonObject& now) {
    QStringList columns;
    // Lists every column the restore would write, not just those changed again, so the user sees
    // the whole effect.
    for (const QString& column : inTableOrder(entry.table, entry.before)) {
        const QJsonValue current = now.value(column);
        QString text = QStringLiteral("%1: сейчас %2, вернётся %3")
                           .arg(column, shown(entry.table, column, current),
                                shown(entry.table, column, entry.before.value(column)));
        // A loss is named only where the row no longer holds what the entry left. With A changed
        // to B by the entry and C there now, C is lost; if B is still there, the column just
        // returns to A.
        if (!sameValue(current, entry.after.value(column)))
            text += QStringLiteral(", потеряется ") + shown(entry.table, column, current);
        columns << text;
    }
    return QStringLiteral("После этой записи журнала %1 изменили снова: %2")
        .arg(rowName(entry).toLower(), columns.join(QStringLiteral("; ")));
}

// An insert has nothing to put back. A restore is an insert too: the row it
// brought back is there, or a later deletion is what to restore now.
QString insertRefusal(const JournalEntry& entry) {
    // A restoring insert gets its own refusal, pointing to the deletion entry as the one to use
    // after a new deletion.
    if (entry.restores)
        return QStringLiteral("Эта запись журнала уже вернула %1; восстанавливать нечего. После нового "
                              "удаления восстанавливайте запись «Удаление»")
            .arg(rowName(entry).toLower());
    return QStringLiteral("Добавление нельзя восстановить: восстанавливаются удаления и изменения");
}

} // namespace

QString journalValueText(const QString& table, const QString& column, const QJsonValue& value) {
    return shown(table, column, value);
}

// Empty for a table that is not described, which callers take as having no known order.
QStringList journaledColumns(const QString& table) {
    QStringList names;
    if (const CallTable* described = callTable(table))
        for (const CallColumn& column : described->columns)
            names << column.name;
    return names;
}

// The restores flag matters only for an insert; an operation other than INSERT or DELETE reads as
// a change.
QString JournalEntry::operationName() const {
    if (operation == u"INSERT")
        return restores ? QStringLiteral("Восстановление") : QStringLiteral("Добавление");
    if (operation == u"DELETE")
        return QStringLiteral("Удаление");
    return QStringLiteral("Изменение");
}

QString JournalEntry::describe() const {
    // An insert has no earlier values, so its columns come from after. For an update, before
    // decides which columns are listed, and each is paired with its value in after.
    const QJsonObject& columns = operation == u"INSERT" ? after : before;
    QStringList parts;
    for (const QString& column : inTableOrder(table, columns)) {
        if (operation == u"UPDATE")
            parts << QStringLiteral("%1: %2 → %3")
                         .arg(column, shown(table, column, columns.value(column)),
                              shown(table, column, after.value(column)));
        else
            parts << QStringLiteral("%1: %2").arg(column, shown(table, column, columns.value(column)));
    }
    return parts.join(QStringLiteral("; "));
}

Journal::Journal(Connection& connection)
    : connection_(connection) {}

std::vector<JournalEntry> Journal::entries(const JournalFilter& filter) const {
    connection_.open();
    EngineConnection& engine = connection_.engine();
    const std::unique_ptr<JournalStore> store = engine.journalStore();
    // An always true first condition keeps the WHERE clause valid when no filter is set.
    QStringList conditions{QStringLiteral("1 = 1")};
    // Each condition added here brings a named parameter that must be bound below under the same
    // test; change the two together.
    if (filter.from.isValid())
        conditions << QStringLiteral("\"Время\" >= ") + store->moment(QStringLiteral("from"));
    if (filter.to.isValid())
        conditions << QStringLiteral("\"Время\" < ") + store->moment(QStringLiteral("to"));
    // The table is part of the condition because a reference-list row can have the same key as a
    // call.
    if (filter.callKey)
        conditions << QStringLiteral("(\"Таблица\" = 'Vse' AND \"Код\" = :key)");
    // The order of the selected columns is the order in which text(0) to text(9) are read below.
    // The last one marks an insert as a restore when the same row has a deletion with a lower
    // number: deletion 5 followed by insert 9 makes 9 a restore.
    const std::unique_ptr<ResultReader> reader = engine.prepare(
        QStringLiteral(
            "SELECT \"Номер\", %1, \"Таблица\", \"Код\", \"Операция\", \"Было\", \"Стало\", "
            "\"Пользователь\", \"Адрес клиента\", \"Операция\" = 'INSERT' AND EXISTS (SELECT 1 FROM Zhurnal "
            "AS earlier WHERE earlier.\"Таблица\" = Zhurnal.\"Таблица\" AND earlier.\"Код\" = "
            "Zhurnal.\"Код\" AND earlier.\"Операция\" = 'DELETE' AND earlier.\"Номер\" < "
            "Zhurnal.\"Номер\") FROM Zhurnal WHERE %2 ORDER BY \"Номер\" DESC")
            .arg(store->timeText(QStringLiteral("Время")), conditions.join(QStringLiteral(" AND "))));
    if (filter.from.isValid())
        reader->bindNamed(QStringLiteral("from"), utcBound(filter.from).toUtf8());
    // Binds the start of the following day, which with "<" takes in the whole last day: a period
    // to 10 May ends just before 11 May begins.
    if (filter.to.isValid())
        reader->bindNamed(QStringLiteral("to"), utcBound(filter.to.addDays(1)).toUtf8());
    if (filter.callKey)
        reader->bindNamed(QStringLiteral("key"), QByteArray::number(*filter.callKey));
    RowStore rows(int(reader->fields().size()));
    std::vector<RowStore::Row> read;
    // Fetches batch by batch until addRows reports no more; the entries are built only after that.
    while (reader->addRows(rows, read, int(RowStore::batchRows)))
        ;
    std::vector<JournalEntry> entries;
    for (const RowStore::Row row : read) {
        // A null cell becomes an empty string, which reads as 0 for a number and as no columns for
        // before and after.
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
        // SQLite answers 1, the server t.
        entry.restores = text(9) == u"1" || text(9) == u"t";
        entries.push_back(std::move(entry));
    }
    return entries;
}

RestoreQuestion Journal::question(const JournalEntry& entry) const {
    connection_.open();
    const std::unique_ptr<JournalStore> store = connection_.engine().journalStore();
    QStringList sentences = valuesLeftTheirLists(*store, entry);
    // The reassurance joins the last of these sentences, so it appears once however many values
    // have left their lists.
    if (!sentences.isEmpty())
        sentences.last() += QStringLiteral("; вызов вернётся таким, каким был");
    // Starts from what the entry left; only a later change found below replaces it. Restoring a
    // deletion does not use these values.
    RestoreQuestion question{{}, entry.after};
    if (entry.operation == u"DELETE") {
        sentences << (entry.table == calls
                          ? QStringLiteral("Восстановить удалённый вызов № %1?").arg(entry.key)
                          : QStringLiteral("Восстановить удалённую запись № %1 справочника?").arg(entry.key));
    } else {
        // Reads just the columns the entry wrote, the same ones the restore will check and put
        // back.
        const QJsonObject now = store->current(entry.table, keyColumn, entry.key, entry.after.keys());
        if (changedSince(entry, now)) {
            // The values shown become the ones expected, so agreeing to overwrite C does not allow
            // overwriting a D written while the question was open.
            question.expected = now;
            sentences << laterChange(entry, now);
        }
        sentences << QStringLiteral("Вернуть %1 значения, которые были до изменения?")
                         .arg(rowName(entry).toLower());
    }
    question.text = sentences.join(QStringLiteral(". "));
    return question;
}

// For callers that ask no question: a row changed after the entry is then refused, not
// overwritten.
void Journal::restore(const JournalEntry& entry) {
    restore(entry, entry.after);
}

void Journal::restore(const JournalEntry& entry, const QJsonObject& expected) {
    // Refused before the connection is opened, since no state of the row could make an insert
    // restorable.
    if (entry.operation == u"INSERT")
        throw DatabaseError(insertRefusal(entry));
    connection_.open();
    const std::unique_ptr<JournalStore> store = connection_.engine().journalStore();
    // The existence check and the write share one transaction, so the decision and the change
    // belong together.
    store->transaction([&] {
        const bool exists = store->rowExists(entry.table, keyColumn, entry.key);
        // The key is taken, either by an earlier restore of this entry or otherwise, and inserting
        // would clash with that row.
        if (entry.operation == u"DELETE" && exists)
            throw DatabaseError(QStringLiteral("%1 уже есть; восстанавливать нечего").arg(rowName(entry)));
        // Tested apart from the update so that a missing row gets its own advice, to restore the
        // deletion first, and is not reported as changed.
        if (entry.operation == u"UPDATE" && !exists)
            throw DatabaseError(
                QStringLiteral("%1 удалён; сначала восстановите удаление").arg(rowName(entry)));
        // A deletion puts the whole row back and passes the entry's number along. A change writes
        // the before values only if the expected ones are still there; false from update means
        // they were not, and becomes the refusal.
        if (entry.operation == u"DELETE")
            store->restoreDeleted(entry.table, keyColumn, entry.key, entry.before, entry.number);
        else if (!store->update(entry.table, keyColumn, entry.key, entry.before, expected))
            throw DatabaseError(QStringLiteral("%1 изменили после того, как были показаны его значения; "
                                               "ничего не восстановлено, покажите журнал снова")
                                    .arg(rowName(entry)));
    });
}
