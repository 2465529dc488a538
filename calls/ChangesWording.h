#pragma once

#include "calls/ChangesElsewhere.h"

#include <QString>
#include <functional>

// What the windows say of the changes other workstations made since their lists were read.

// The line under a list: "С 14:32 на других рабочих местах: добавлено 3
// вызова, изменено 1 — нажмите «Поиск», чтобы увидеть их" for the calls;
// empty while nothing changed. Where the journal cannot tell, it says so.
QString changesLine(const QString& table, const ListChanges& changes, bool known);

// What became of the row shown, elsewhere: the conflict's own first words,
// and for each column changed the list's value beside the other
// workstation's. The list's values are shown as they read in it, none as empty.
QString rowChangeText(const QString& table, const RowChange& change,
                      const std::function<QString(const QString& column)>& listValue);

// "1 вызов", "3 вызова", "5 вызовов".
QString countOf(int count, const QString& one, const QString& few, const QString& many);
