/*
 * Collects the error box's messages for a test: the recorder installed by the constructor captures
 * this, so the destructor replaces it with an empty one.
 */
#include "ErrorRecorder.h"

#include "app/ErrorBox.h"
#include "db/Error.h"

ErrorRecorder::ErrorRecorder() {
    setMessageHandler(&ErrorBox::handler());
    ErrorBox::setRecorderForTests([this](const QString& caption, const QString& text) {
        captions_ << caption;
        texts_ << text;
    });
}

ErrorRecorder::~ErrorRecorder() {
    ErrorBox::setRecorderForTests({});
}

QStringList ErrorRecorder::take() {
    QStringList taken = texts_;
    texts_.clear();
    captions_.clear();
    return taken;
}

QString attempt(const std::function<void()>& step) {
    try {
        // Only Error is turned into a message; other exceptions pass through.
        step();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}
