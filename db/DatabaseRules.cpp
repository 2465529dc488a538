/*
 * Supplies the wording and the empty hooks that a connection starts with, since its constructor
 * makes a plain DatabaseRules that stays until setRules replaces it.
 */
#include "db/DatabaseRules.h"

#include "db/Field.h"

QString DatabaseRules::conflictText(Conflict conflict) const {
    switch (conflict) {
    case Conflict::ChangedBeforeSave:
    case Conflict::ChangedBeforeDelete:
        return QStringLiteral("Row changed elsewhere");
    case Conflict::DeletedBeforeSave:
    case Conflict::DeletedBeforeDelete:
        break;
    }
    return QStringLiteral("Row deleted elsewhere");
}

QString DatabaseRules::faultText(const EngineError& error) const {
    return error.message();
}

QString DatabaseRules::notConvertibleText(const Field& field, const QString& typed) const {
    // Both values go into one arg call, which fills the places in a single pass: a typed "%2"
    // stays as typed instead of taking the field's name.
    return QStringLiteral("'%1' is not a valid value for field '%2'").arg(typed, field.name);
}

QString DatabaseRules::certificateRefusedText(const QString& server, const QString& engineText) const {
    return QStringLiteral("The certificate of server \"%1\" could not be verified; not connected: %2")
        .arg(server, engineText);
}

void DatabaseRules::opened(EngineConnection&) {}

void DatabaseRules::schemaChanged(EngineConnection&) {}
