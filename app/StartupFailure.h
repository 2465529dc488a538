#pragma once

#include "db/Error.h"

#include <QSet>
#include <QString>
#include <exception>

// What the user sees when an error ends the program before its first window
// shows: which error, in which module and where, and its message.
QString startupFailureText(const std::exception& error);
// Shows the "Application Error" box and returns the program's exit code, 1.
int showStartupFailure(const std::exception& error);

// While the window set is made, each problem is shown in one box: every
// window's connection and query opens the same database, and a database out
// of reach fails them all the same way. A text shown once is not shown again
// until this ends; then the error box shows every error again.
class OneBoxEachAtStartup final : public MessageHandler {
public:
    OneBoxEachAtStartup();
    ~OneBoxEachAtStartup() override;
    OneBoxEachAtStartup(const OneBoxEachAtStartup&) = delete;
    OneBoxEachAtStartup& operator=(const OneBoxEachAtStartup&) = delete;

    void showError(const std::exception& error) override;
    bool askQuestion(const QString& question, bool yesByDefault) override;

private:
    QSet<QString> shown_;
};
