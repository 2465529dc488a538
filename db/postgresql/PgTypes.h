#pragma once

// Type identifiers of the server's built-in types, as a result describes its columns.
enum PgType : unsigned int {
    nameType = 19,
    int8Type = 20,
    int2Type = 21,
    int4Type = 23,
    textType = 25,
    bpcharType = 1042,
    varcharType = 1043,
    dateType = 1082,
    timestampType = 1114,
    timestampTzType = 1184
};
