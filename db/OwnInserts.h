#pragma once

#include <QtGlobal>

// The numbers of the rows that this program's own connections inserted into
// the one table they were told to keep them for (keepOwnInserts), in
// transactions they committed. One thread runs every statement.

void noteInsertedHere(qint64 number);
// Whether one of this program's connections inserted the row of the number.
bool insertedHere(qint64 number);
// Forgets the numbers up to this one: they were read.
void forgetInsertsUpTo(qint64 number);
