#pragma once

#include "db/sqlite/SqliteConnection.h"

#include <QtGlobal>

// The numbers of the rows that this program's own connections to a file
// inserted into the one table they were told to keep them for
// (keepOwnInserts), in transactions they committed; by file, since each file
// numbers its rows on its own, and only while a connection to it is open,
// since another file may later be given its identity. Every window that
// watches the file reads them, each when it reads what others changed, within
// seconds of the save: the latest few thousand are kept. One thread runs
// every statement.

void fileOpened(const FileIdentity& file);
void fileClosed(const FileIdentity& file);
void noteInsertedHere(const FileIdentity& file, qint64 number);
bool insertedHere(const FileIdentity& file, qint64 number);
