#pragma once

#include "db/RowWriter.h"
#include "db/postgresql/PgConnection.h"

#include <QStringList>

// The PostgreSQL row writer: each write is one statement that checks every
// value that was read and returns the row as it is stored now, so that the
// check, the change and the read-back cannot be split by another workstation.
// Every column has a type of its own on the server, so a value travels as
// text and is read as that type: every cell has the text storage class.
class PgRowWriter final : public RowWriter {
public:
    PgRowWriter(PgConnection& connection, const std::vector<Field>& fields);

    WrittenRow insert(const RecordBuffer& record) override;
    std::optional<WrittenRow> update(const StoredRow& stored, const RecordBuffer& record) override;
    bool remove(const StoredRow& stored) override;
    std::optional<WrittenRow> read(const StoredRow& stored) override;

private:
    QString table() const;
    QString unchanged(const StoredRow& stored, std::vector<Value>& parameters) const;
    std::optional<WrittenRow> writtenRow(const PgResult& result, const RecordBuffer& record,
                                         const StoredRow* stored) const;

    PgConnection& connection_;
    const std::vector<Field>& fields_;
    const Field& key_;
};
