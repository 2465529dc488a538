#pragma once

#include <QString>

class EngineConnection;

// Tells the user what opening the call database found, once for each subject
// however often the program opens it: every window's connection opens the
// database, and opens it again after the file was replaced.
void tellOnce(const QString& subject, const QString& text);

// Names a call database file that could only be opened for reading, so that
// the user knows from the start why saves fail until it may be written, and
// that an older one cannot be upgraded meanwhile; refuses (throws) an older
// one that lacks columns the windows name.
void tellIfReadOnly(EngineConnection& engine);

// Names, once, what a call database file holds that the program does not
// expect, and what the program does with it: a file in WAL mode on a network
// share, one a newer version or another program wrote (a user_version above
// this program's layout, tables of its own), a trigger the program did not
// make, and a "Vse" that is a view go on, told; an empty file is refused
// (throws). False where the change journal cannot be kept (the calls are no
// table).
bool tellIfUnexpected(EngineConnection& engine);

// For tests only: each test starts as a program that has told nothing yet.
void forgetWhatWasToldForTests();
