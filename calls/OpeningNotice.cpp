/*
 * Keeps one process-wide set of subjects already reported, so a repeated notice returns before it
 * reaches handleError.
 */
#include "calls/OpeningNotice.h"

#include "db/Engine.h"
#include "db/Error.h"

#include <QSet>

namespace {
QSet<QString> told;
} // namespace

void tellOnce(const QString& subject, const QString& text) {
    if (told.contains(subject))
        return;
    // Recorded before the error is handled, so a call made during handleError is already silent.
    told.insert(subject);
    handleError(DatabaseError(text));
}

void tellIfReadOnly(const EngineConnection& engine) {
    const QString file = engine.readOnlyFile();
    if (file.isEmpty())
        return;
    // The file name is part of the subject, so a second read-only file still gets its own notice.
    tellOnce(
        QStringLiteral("read-only ") + file,
        QStringLiteral("Файл базы вызовов «%1» открыт только для чтения; сохранить изменения не удастся, "
                       "пока запись в этот файл не будет разрешена")
            .arg(file));
}

void forgetWhatWasToldForTests() {
    told.clear();
}
