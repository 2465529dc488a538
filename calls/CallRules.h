#pragma once

#include "db/DatabaseRules.h"

// What the generic data layer must know of the call database: how its
// conflicts, the engine's faults, a typed value its field cannot take and a
// server's certificate that did not match read for the person, and what each
// open must see to: a file that may only be
// read is named to the user, and every database must have the change journal,
// whole, which a file's writes see to again whenever another client changed
// its schema. Every connection to the call database is given them before it
// opens.
class CallRules final : public DatabaseRules {
public:
    QString conflictText(Conflict conflict) const override;
    QString faultText(const EngineError& error) const override;
    QString notConvertibleText(const Field& field, const QString& typed) const override;
    QString certificateRefusedText(const QString& server, const QString& engineText) const override;
    void opened(EngineConnection& engine) override;
    void schemaChanged(EngineConnection& engine) override;
};
