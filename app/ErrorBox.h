#pragma once

#include <QString>
#include <exception>
#include <functional>

class MessageHandler;
class QWidget;

// The message box in which an error that left a user's action is shown, and
// in which a control asks the user to confirm ("Delete record?").
namespace ErrorBox {

// The message with a full stop appended, unless it is empty or already ends
// in a character that sorts at or before the full stop ("." or "'").
QString text(const QString& message);
// The application title: the executable's name up to its first dot, every
// character after the first in lower case. Every box has it as its caption.
QString title();
QString title(const QString& executableName);
// Shows the error over the active window and blocks every window until the
// user dismisses it. An error that only aborts shows nothing.
void show(const std::exception& error);
// Asks over the active window with OK and Cancel; true on OK. Enter gives OK
// when it is the answer by default, else Cancel.
bool ask(const QString& question, bool yesByDefault = false);
// The handler the application installs for the data layer and the controls.
MessageHandler& handler();

// Shows a box, or hands it to the recorder when one is set.
void present(const QString& caption, const QString& text, QWidget* over);

// For tests only; the program never calls these.
// Tests see what a box would show instead of a box: its caption and text. A
// question recorded so gets the answer set beforehand, Cancel when none is.
using Recorder = std::function<void(const QString& caption, const QString& text)>;
void setRecorderForTests(Recorder recorder);
void setNextAnswerForTests(bool answer);

} // namespace ErrorBox
