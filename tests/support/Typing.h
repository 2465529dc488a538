#pragma once

#include <QString>

class QWidget;

// Types text into a widget one key event per character, as a keyboard does:
// Cyrillic letters included, which QTest::keyClicks cannot send.
void typeText(QWidget* widget, const QString& text);
