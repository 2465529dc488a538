#pragma once

#include <QString>

class Query;

// The search text folded as the call database folds FindField: Latin and
// Cyrillic letters to lower case, nothing else touched.
QString foldedForSearch(const QString& text);
// Reopens the register's query on the calls whose specialization begins with
// the text. The text travels as a parameter and never becomes SQL.
void searchCalls(Query& query, const QString& text);
