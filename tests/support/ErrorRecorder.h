#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// While it lives, the error box records what it would show instead of showing it.
class ErrorRecorder {
public:
    ErrorRecorder();
    ~ErrorRecorder();
    // The texts shown so far, oldest first.
    const QStringList& texts() const { return texts_; }
    const QStringList& captions() const { return captions_; }
    QString last() const { return texts_.isEmpty() ? QString() : texts_.last(); }
    // The texts shown since the last call, and forgets them.
    QStringList take();

private:
    QStringList texts_;
    QStringList captions_;
};

// Runs one step of the user's work and returns the message of the error it raised, if any.
QString attempt(const std::function<void()>& step);
