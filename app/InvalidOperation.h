#pragma once

#include "db/Error.h"

// A window operation that is not allowed in the window's present state.
class InvalidOperation : public Error {
public:
    using Error::Error;
    const char* className() const override { return "InvalidOperation"; }
};
