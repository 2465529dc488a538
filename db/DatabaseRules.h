#pragma once

#include "db/Error.h"

#include <QString>

class EngineConnection;
struct Field;

// What the layer that knows the database gives each connection to it, as a
// database library's application hands its connection a message handler:
// how the data layer's typed errors read for the person, and what must be
// seen to on each engine connection opened. The connection hands it to what
// it opens. These defaults word nothing (the data layer's own short English,
// or the engine's message) and see to nothing.
class DatabaseRules {
public:
    virtual ~DatabaseRules() = default;

    // A save or delete that found its row changed or deleted elsewhere.
    virtual QString conflictText(Conflict conflict) const;
    // A failure on the engine, by its fault and the action it stopped.
    virtual QString faultText(const EngineError& error) const;
    // A text typed into the field that its type cannot take.
    virtual QString notConvertibleText(const Field& field, const QString& typed) const;
    // A server whose certificate did not prove it the server named, so that
    // no connection was made; the engine's text tells what did not match.
    virtual QString certificateRefusedText(const QString& server, const QString& engineText) const;

    // Runs on every engine connection opened, before anything else uses it.
    // A throw fails the open.
    virtual void opened(EngineConnection& engine);
    // Called before a save or delete is written, once the engine sees that
    // the database's schema changed since it last looked (another client
    // dropped or made a table or a trigger), so that what was seen to at
    // open is seen to again before the write. A file knows its schema changed
    // by its schema cookie; a server is looked at only at open.
    virtual void schemaChanged(EngineConnection& engine);
};
