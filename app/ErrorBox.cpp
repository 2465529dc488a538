/*
 * Puts errors and OK/Cancel questions before the user as modal message boxes. The handler object
 * only forwards to the functions here; an error passes through text and title to present, while a
 * question builds its own box. As long as a recorder is set, neither path opens a box: caption and
 * text go to the recorder, and a question returns at once with the prepared answer.
 */
#include "app/ErrorBox.h"

#include "app/Form.h"
#include "app/FullStop.h"
#include "db/Error.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <optional>

namespace {

ErrorBox::Recorder recorder;
std::optional<bool> nextAnswer;

class BoxHandler : public MessageHandler {
public:
    void showError(const std::exception& error) override { ErrorBox::show(error); }
    bool askQuestion(const QString& question, bool yesByDefault) override {
        return ErrorBox::ask(question, yesByDefault);
    }
};

} // namespace

QString ErrorBox::text(const QString& message) {
    return withFullStop(message, FullStopRule::ClosedAtOrBeforeStop);
}

QString ErrorBox::title() {
    return title(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ErrorBox::title(const QString& executableName) {
    // The first character keeps its case: "myApp.v2.exe" gives "myapp".
    const QString name = executableName.section(u'.', 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

void ErrorBox::show(const std::exception& error) {
    if (dynamic_cast<const Abort*>(&error))
        return;
    // Exceptions outside the Error family have no shownText, so their what() is read as UTF-8.
    const auto* ours = dynamic_cast<const Error*>(&error);
    const QString message = ours ? ours->shownText() : QString::fromUtf8(error.what());
    present(title(), text(message), Form::activeWindow());
}

bool ErrorBox::ask(const QString& question, bool yesByDefault) {
    if (recorder) {
        recorder(title(), question);
        const bool answer = nextAnswer.value_or(false);
        // An answer serves one question; the next without its own gets false.
        nextAnswer.reset();
        return answer;
    }
    QMessageBox box(QMessageBox::Question, title(), question, QMessageBox::Ok | QMessageBox::Cancel,
                    Form::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(yesByDefault ? QMessageBox::Ok : QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    // Esc or the close box counts as Cancel and gives false.
    return box.exec() == QMessageBox::Ok;
}

MessageHandler& ErrorBox::handler() {
    // Built on the first call and kept until exit, so the pointer Application installs stays valid
    // while windows run.
    static BoxHandler handler;
    return handler;
}

void ErrorBox::setRecorderForTests(Recorder newRecorder) {
    recorder = std::move(newRecorder);
    // An unused answer must not carry over to the new recorder's questions.
    nextAnswer.reset();
}

void ErrorBox::setNextAnswerForTests(bool answer) {
    nextAnswer = answer;
}

void ErrorBox::present(const QString& caption, const QString& text, QWidget* over) {
    if (recorder) {
        recorder(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, over);
    // What a user typed or another program stored is shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
