#include "register/CallSearch.h"

#include "calls/CallTables.h"
#include "db/Query.h"

void searchCalls(Query& query, const QString& text) {
    // Quoted, the column's name keeps its case on an engine that folds names
    // written without quotes. The text is folded as the database folds the
    // search key.
    query.reopen(QStringLiteral("SELECT * FROM Vse WHERE \"FindField\" LIKE :pattern"),
                 {{QStringLiteral("pattern"), searchFold(text) + u'%'}});
}
