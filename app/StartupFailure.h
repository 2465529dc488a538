#pragma once

#include <QString>
#include <exception>

// What the user sees when an error ends the program before its first window
// shows: which error, in which module and where, and its message.
QString startupFailureText(const std::exception& error);
// Shows the "Application Error" box and returns the program's exit code, 1.
int showStartupFailure(const std::exception& error);
