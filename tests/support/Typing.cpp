/*
 * Sends a press and a release per character, each carrying its text; only ASCII from the space up
 * gets a real key code.
 */
#include "Typing.h"

#include <QTest>

void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const char16_t code = c.toUpper().unicode();
        const Qt::Key key = code < 0x80 && code >= 0x20 ? Qt::Key(code) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
}
