#pragma once

#include "db/Error.h"

// A report that cannot be written or printed: the file, the disk or the printer said no.
class ReportError : public Error {
public:
    using Error::Error;
    const char* className() const override { return "ReportError"; }
};
