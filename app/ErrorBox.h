#pragma once

#include <QString>

class QWidget;
#include <exception>
#include <functional>

// The message box in which an error that left a user's action is shown.
namespace ErrorBox {

// The message with a full stop appended, unless it is empty or already ends
// in a character that sorts at or before the full stop ("." or "'").
QString text(const QString& message);
// The application title: the executable's name up to its first dot, every
// character after the first in lower case.
QString title();
// Shows the error over the active window and blocks every window until the
// user dismisses it. An error that only aborts shows nothing.
void show(const std::exception& error);

// Tests see what a box would show instead of a box: its caption and text.
using Recorder = std::function<void(const QString& caption, const QString& text)>;
void setRecorder(Recorder recorder);
// Shows a box, or hands it to the recorder when one is set.
void present(const QString& caption, const QString& text, QWidget* over);

} // namespace ErrorBox
