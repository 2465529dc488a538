#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <optional>
#include <string_view>

// A stored value: the UTF-8 text the database holds, or nothing (NULL).
using Value = std::optional<QByteArray>;
using Cell = std::optional<std::string_view>;

// How the database stored a value, whatever the column declares: another
// program may put a blob or a fraction where the column says text or
// integer. A value compares equal to itself only in its own storage class,
// so it is written back and compared as it was read. A real is kept as the
// shortest text that reads back as the same number.
enum class Storage : unsigned char { Text, Integer, Real, Blob };

// A value as it was read, with its storage class.
struct StoredCell {
    Cell cell;
    Storage storage = Storage::Text;
};

enum class FieldType { Integer, Text, Date, DateTime };

// One column of a query's result, with what its table says about it.
struct Field {
    QString name;
    int index = 0;
    FieldType type = FieldType::Text;
    int size = 0;          // characters a text column holds; 0 where unlimited
    bool required = false; // NOT NULL in the table
    bool readOnly = false; // filled by the database itself (the row key, an expression)
    bool key = false;      // tells the rows of its table apart
    QString table;         // the table the column comes from; empty for an expression
    QString column;        // its name in that table

    // The text a user sees and types: dates as dd.mm.yyyy [hh:mm:ss].
    QString displayText(const Cell& stored) const;
    // Converts typed text to the stored form; empty text is no value. None
    // when the type cannot take the text.
    std::optional<Value> fromText(const QString& text) const;
    // Whether a typed character can be part of this field's text at all.
    bool acceptsCharacter(QChar c) const;
};

// The characters in a text as the database counts them (length()): a
// character outside the BMP counts once.
int characterCount(QStringView text);

// A stored date "yyyy-mm-dd" as "dd.mm.yyyy", and "yyyy-mm-dd hh:mm:ss" with
// the first timeLength characters of its time after it (5 to its minutes, 8
// to its seconds), written into room (19 bytes at least); anything else as it
// is stored.
std::string_view shownDateText(std::string_view stored, bool withTime, std::size_t timeLength, char* room);

FieldType fieldTypeFromDeclaration(const QString& declaredType);
int fieldSizeFromDeclaration(const QString& declaredType);
