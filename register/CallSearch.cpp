#include "register/CallSearch.h"

#include "db/Query.h"

QString foldedForSearch(const QString& text) {
    QString folded = text;
    for (QChar& c : folded) {
        const char16_t code = c.unicode();
        if ((code >= u'A' && code <= u'Z') || (code >= u'А' && code <= u'Я'))
            c = QChar(char16_t(code + 0x20));
        else if (code == u'Ё')
            c = QChar(u'ё');
    }
    return folded;
}

void searchCalls(Query& query, const QString& text) {
    // Quoted, the column's name keeps its case on an engine that folds names
    // written without quotes.
    query.reopen(QStringLiteral("SELECT * FROM Vse WHERE \"FindField\" LIKE :pattern"),
                 {{QStringLiteral("pattern"), foldedForSearch(text) + u'%'}});
}
