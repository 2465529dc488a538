/*
 * Holds the sentences for a save or delete that met another workstation's change. The two short
 * functions give the shared opening words, and conflictText continues them for the case at hand.
 */
#include "calls/ConflictWording.h"

// Has no closing punctuation because callers go on with a comma, a colon or a new sentence.
QString changedElsewhereText() {
    return QStringLiteral("Запись изменена на другом рабочем месте");
}

QString deletedElsewhereText() {
    return QStringLiteral("Запись удалена на другом рабочем месте");
}

QString conflictText(Conflict conflict) {
    switch (conflict) {
    case Conflict::ChangedBeforeSave:
        return changedElsewhereText() +
               QStringLiteral(", показаны её новые значения. Ваши изменения не записаны: сохраните ещё раз, "
                              "чтобы записать их поверх, или нажмите Esc, чтобы отменить их");
    case Conflict::DeletedBeforeSave:
        return deletedElsewhereText() +
               QStringLiteral(". Ваши значения оставлены в новой записи: сохраните её, чтобы записать снова, "
                              "или нажмите Esc, чтобы отменить");
    case Conflict::ChangedBeforeDelete:
        return changedElsewhereText() +
               QStringLiteral(" и не удалена, показаны её новые значения. Удалите её "
                              "ещё раз, если она больше не нужна");
    case Conflict::DeletedBeforeDelete:
        break;
    }
    // Reached for a delete of a row already deleted, which leaves the user nothing to do.
    return QStringLiteral("Запись уже удалена на другом рабочем месте");
}
