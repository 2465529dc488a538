#pragma once

#include <QString>

class Query;

// What a register whose reading ended early says of itself, in the user's
// words: why the reading ended, and what reads every call.

// Why the reading ended: "связь с базой данных прервалась", "не хватило памяти".
QString readingBreakReason(const Query& query);
// The advice that follows the reason wherever a partial register is shown.
extern const QString readEverythingAdvice;
