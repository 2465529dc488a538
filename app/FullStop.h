#pragma once

#include <QString>

// Which endings of a message already close it, so that it gets no full stop
// of its own. The error box and the start-up failure display each follow
// their own.
enum class FullStopRule {
    // Any character that sorts at or before the full stop ("." or "'").
    ClosedAtOrBeforeStop,
    // Only a full stop.
    ClosedByStop,
};

// The message with a full stop appended, unless it is empty or already closed by the rule.
QString withFullStop(const QString& message, FullStopRule rule);
