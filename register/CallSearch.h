#pragma once

#include <QString>

class Query;

// Reopens the register's query on the calls whose specialization begins with
// the text. The text travels as a parameter and never becomes SQL.
void searchCalls(Query& query, const QString& text);
