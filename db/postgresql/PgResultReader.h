#pragma once

#include "db/postgresql/PgBinaryCell.h"
#include "db/postgresql/PgConnection.h"

#include <QStringList>
#include <array>

struct ColumnDescription;

// A query's result read from the server in batches through a cursor, so that
// a million rows never sit in memory twice. The program's ":name" parameters
// become the server's numbered ones.
class PgResultReader final : public ResultReader {
public:
    PgResultReader(PgConnection& connection, const QString& sql);
    ~PgResultReader() override;

    bool bindNamed(const QString& name, const Value& value) override;
    std::vector<Field> fields() override;
    bool stageNextRow(RowStore& store) override;

private:
    void fetch();
    void describeColumns(unsigned int table, std::vector<ColumnDescription>& descriptions);

    PgConnection& connection_;
    QByteArray sql_;
    QStringList names_; // the parameter numbered n + 1
    std::vector<Value> values_;
    PgResult batch_;
    int batchRows_ = 0;
    int next_ = 0;
    bool reading_ = false; // the cursor's transaction is open
    bool binary_ = false;  // the batches' cells come in their binary forms
    std::vector<unsigned int> types_;
    std::vector<Cell> cells_;
    std::vector<std::array<char, binaryTextRoom>> rooms_; // the texts of a row's binary cells
};
