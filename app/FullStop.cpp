/*
 * Compares the last character's code with the full stop's: "Done!" stays under
 * ClosedAtOrBeforeStop but becomes "Done!." under ClosedByStop.
 */
#include "app/FullStop.h"

QString withFullStop(const QString& message, FullStopRule rule) {
    if (message.isEmpty())
        return message;
    const QChar last = message.back();
    const bool closed = rule == FullStopRule::ClosedAtOrBeforeStop ? last <= QChar(u'.') : last == u'.';
    return closed ? message : message + u'.';
}
