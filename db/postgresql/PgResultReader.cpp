#include "db/postgresql/PgResultReader.h"

#include "db/ColumnDescription.h"
#include "db/Error.h"
#include "db/postgresql/PgBinaryCell.h"
#include "db/postgresql/PgTypes.h"

#include <algorithm>
#include <libpq-fe.h>

namespace {

const QByteArray cursorName = "ambulog_rows";
// Rows per round trip: a few megabytes of text at a time.
constexpr int batchSize = 10000;

FieldType fieldType(Oid type) {
    switch (type) {
    case int8Type:
    case int2Type:
    case int4Type:
        return FieldType::Integer;
    case dateType:
        return FieldType::Date;
    case timestampType:
    case timestampTzType:
        return FieldType::DateTime;
    default:
        return FieldType::Text;
    }
}

bool startsName(QChar c) {
    return c.isLetter() || c == u'_';
}

} // namespace

// Turns ":name" into "$n", leaving alone quoted text, quoted names, comments
// and the server's "::type" casts.
PgResultReader::PgResultReader(PgConnection& connection, const QString& sql)
    : connection_(connection) {
    QString text;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // A doubled quote needs no case of its own: 'it''s' is copied as two quoted pieces
            // side by side. An unclosed quote takes the rest of the text.
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype last = end < 0 ? sql.size() - 1 : end;
            text += sql.mid(i, last - i + 1);
            i = last;
        } else if (c == u'-' && sql.mid(i, 2) == u"--") {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype last = end < 0 ? sql.size() - 1 : end;
            text += sql.mid(i, last - i + 1);
            i = last;
        } else if (c == u':' && i + 1 < sql.size() && sql[i + 1] == u':') {
            // Both colons are passed at once, or the second one in "x::text" would be taken for
            // the start of a parameter named text.
            text += QStringLiteral("::");
            ++i;
        } else if (c == u':' && i + 1 < sql.size() && startsName(sql[i + 1])) {
            qsizetype end = i + 1;
            while (end < sql.size() && (startsName(sql[end]) || sql[end].isDigit()))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            // A repeated name keeps its first number: ":a, :b, :a" becomes "$1, $2, $1", with two
            // values to bind.
            qsizetype number = names_.indexOf(name);
            if (number < 0) {
                names_ << name;
                number = names_.size() - 1;
            }
            text += u'$' + QString::number(number + 1);
            i = end - 1;
        } else {
            text += c;
        }
    }
    sql_ = text.toUtf8();
    // A parameter that is never bound keeps its empty value and is sent as NULL.
    values_.resize(std::size_t(names_.size()));
}

PgResultReader::~PgResultReader() {
    if (reading_)
        connection_.rollBack();
}

bool PgResultReader::bindNamed(const QString& name, const Value& value) {
    const qsizetype number = names_.indexOf(name);
    if (number < 0)
        return false;
    values_[std::size_t(number)] = value;
    return true;
}

std::vector<Field> PgResultReader::fields() {
    connection_.begin();
    reading_ = true;
    connection_.exec("DECLARE " + cursorName + " NO SCROLL CURSOR FOR " + sql_, values_);
    // No row, only what the result's columns are, which decides the form of their cells.
    batch_ = connection_.exec("FETCH FORWARD 0 FROM " + cursorName);
    const pg_result* result = batch_.get();
    std::vector<ColumnDescription> descriptions;
    const int columns = PQnfields(result);
    for (int i = 0; i < columns; ++i) {
        ColumnDescription description;
        description.index = i;
        description.name = QString::fromUtf8(PQfname(result, i));
        description.type = fieldType(PQftype(result, i));
        const int modifier = PQfmod(result, i);
        if ((PQftype(result, i) == varcharType || PQftype(result, i) == bpcharType) && modifier >= 4)
            description.size = modifier - 4;
        descriptions.push_back(description);
    }
    std::vector<Oid> tables;
    for (int i = 0; i < columns; ++i) {
        const Oid table = PQftable(result, i);
        if (table != InvalidOid && std::find(tables.begin(), tables.end(), table) == tables.end()) {
            tables.push_back(table);
            describeColumns(table, descriptions);
        }
    }
    std::vector<Field> fields;
    for (const ColumnDescription& description : descriptions)
        fields.push_back(describeField(description));
    cells_.resize(std::size_t(columns));
    // Numbers and times come shorter in binary, texts as they are; one column
    // of another type keeps the whole result in text.
    types_.clear();
    for (int i = 0; i < columns; ++i)
        types_.push_back(PQftype(result, i));
    binary_ = std::all_of(types_.begin(), types_.end(), binaryReadable);
    rooms_.resize(binary_ ? std::size_t(columns) : 0);
    fetch();
    return fields;
}

// What the table says about the result's columns that come from it.
void PgResultReader::describeColumns(unsigned int table, std::vector<ColumnDescription>& descriptions) {
    // A column counts as the key only when it is the whole primary key; in a key of two columns
    // neither does. The coalesce turns the missing constraint of a table without a primary key
    // into false.
    const PgResult columns = connection_.exec(
        "SELECT a.attnum, c.relname, a.attname, a.attnotnull, a.attidentity <> '' OR a.attgenerated <> '', "
        "coalesce(k.conkey = ARRAY[a.attnum], false) "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "LEFT JOIN pg_constraint k ON k.conrelid = a.attrelid AND k.contype = 'p' "
        "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped",
        {QByteArray::number(table)});
    const pg_result* info = columns.get();
    for (ColumnDescription& description : descriptions) {
        if (PQftable(batch_.get(), description.index) != table)
            continue;
        const int number = PQftablecol(batch_.get(), description.index);
        for (int row = 0; row < PQntuples(info); ++row) {
            if (QByteArray(PQgetvalue(info, row, 0)).toInt() != number)
                continue;
            // Booleans arrive as the text "t" or "f".
            const auto flag = [info, row](int column) { return PQgetvalue(info, row, column)[0] == 't'; };
            description.table = QString::fromUtf8(PQgetvalue(info, row, 1));
            description.column = QString::fromUtf8(PQgetvalue(info, row, 2));
            description.notNull = flag(3);
            // The server gives out an identity column's row number and a
            // generated column's value as it writes the row: neither is asked for.
            description.givenOut = flag(4);
            description.key = flag(5);
        }
    }
}

void PgResultReader::fetch() {
    // The cursor went with the session: a new connection would only be told
    // it does not exist.
    if (connection_.dropped())
        throw EngineError(QStringLiteral("the connection to the server ended while the rows were read"),
                          EngineFault::Unreachable, connection_.rules());
    batch_ = connection_.exec("FETCH FORWARD " + QByteArray::number(batchSize) + " FROM " + cursorName, {},
                              binary_ ? PgConnection::Cells::Binary : PgConnection::Cells::Text);
    batchRows_ = PQntuples(batch_.get());
    next_ = 0;
    // A short batch is the last one, which saves a round trip for an empty one.
    if (batchRows_ < batchSize) {
        connection_.exec("COMMIT");
        reading_ = false;
    }
}

bool PgResultReader::stageNextRow(RowStore& store) {
    if (next_ == batchRows_) {
        if (!reading_)
            return false;
        fetch();
        if (batchRows_ == 0)
            return false;
    }
    const pg_result* result = batch_.get();
    for (int column = 0; column < int(cells_.size()); ++column) {
        Cell& cell = cells_[std::size_t(column)];
        cell = pgCell(result, next_, column);
        if (binary_ && cell)
            cell = binaryCellText(types_[std::size_t(column)], *cell, rooms_[std::size_t(column)].data());
    }
    ++next_;
    store.stage(cells_.data());
    return true;
}
