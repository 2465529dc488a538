/*
 * Turns each conflict met by a save or a delete into the Russian text the user reads, which says
 * what is on screen now and which step settles it.
 */
#include "calls/ConflictWording.h"

QString conflictText(Conflict conflict) {
    switch (conflict) {
    case Conflict::ChangedBeforeSave:
        return QStringLiteral("Запись изменена на другом рабочем месте, показаны её новые значения. Ваши "
                              "изменения не записаны: сохраните ещё раз, чтобы записать их поверх, или "
                              "нажмите Esc, чтобы отменить их");
    case Conflict::DeletedBeforeSave:
        return QStringLiteral("Запись удалена на другом рабочем месте. Ваши значения оставлены в новой "
                              "записи: сохраните её, чтобы записать снова, или нажмите Esc, чтобы отменить");
    case Conflict::ChangedBeforeDelete:
        return QStringLiteral("Запись изменена на другом рабочем месте и не удалена, показаны её новые "
                              "значения. Удалите её ещё раз, если она больше не нужна");
    // Leaves the switch for the text after it, which also keeps the function returning a message
    // for a value outside the enumeration.
    case Conflict::DeletedBeforeDelete:
        break;
    }
    return QStringLiteral("Запись уже удалена на другом рабочем месте");
}
