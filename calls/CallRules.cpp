#include "calls/CallRules.h"

#include "calls/ConflictWording.h"
#include "calls/FaultWording.h"
#include "calls/JournalSchema.h"
#include "calls/OpeningNotice.h"
#include "db/Engine.h"
#include "db/Field.h"

namespace {

// What the field wanted instead of what was typed.
QString wantedBy(FieldType type) {
    switch (type) {
    case FieldType::Integer:
        return QStringLiteral("нужно целое число, например 17");
    case FieldType::Date:
        return QStringLiteral("нужна дата, например 05.03.2024");
    case FieldType::DateTime:
        return QStringLiteral("нужны дата и время, например 05.03.2024 14:30");
    case FieldType::Text:
        break;
    }
    return {};
}

} // namespace

QString CallRules::conflictText(Conflict conflict) const {
    return ::conflictText(conflict);
}

QString CallRules::faultText(const EngineError& error) const {
    return ::faultText(error);
}

// What the user typed, what the field wanted instead, and that nothing has
// been written: the record stays pending until the value is put right.
QString CallRules::notConvertibleText(const Field& field, const QString& typed) const {
    return QStringLiteral("В поле «%1» введено «%2», а %3. Запись пока не сохранена: исправьте значение.")
        .arg(field.name, typed, wantedBy(field.type));
}

// Naming the server first, before libpq's own account of what did not match.
QString CallRules::certificateRefusedText(const QString& server, const QString& engineText) const {
    return QStringLiteral("Не удалось проверить сертификат сервера «%1»; соединение не установлено: %2")
        .arg(server, engineText);
}

// A file that may only be read is named first, then what the file holds
// that the program does not expect: the journal's own notice would otherwise
// be the first word of it.
void CallRules::opened(EngineConnection& engine) {
    tellIfReadOnly(engine);
    schemaChanged(engine);
    // The journal's entries of this program's own saves are not news to it.
    engine.keepOwnInserts(QStringLiteral("Zhurnal"));
}

// At open, and again whenever another client changed the file's schema while
// the program runs.
void CallRules::schemaChanged(EngineConnection& engine) {
    if (tellIfUnexpected(engine))
        ensureJournal(engine);
}
