#include "controls/FieldValidator.h"

#include "db/Error.h"

#include <QApplication>
#include <QLocale>

namespace {

// The first n characters of text, never ending inside a surrogate pair.
QString leadingCharacters(const QString& text, int n) {
    qsizetype units = 0;
    for (int taken = 0; taken < n && units < text.size(); ++taken)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

// A paste the field could not take whole is said, not only beeped: the user
// would otherwise save its beginning believing it whole. The box comes once
// the paste is done, never from inside the edit's change.
void tellCut(int taken, int pasted) {
    const QLocale russian(QLocale::Russian);
    const QString text = QStringLiteral("Вставлено %1 из %2 символов: поле длиннее не принимает")
                             .arg(russian.toString(taken), russian.toString(pasted));
    QMetaObject::invokeMethod(
        qApp, [text] { handleError(DatabaseError(text)); }, Qt::QueuedConnection);
}

} // namespace

FieldValidator::FieldValidator(QObject* parent)
    : QValidator(parent) {}

void FieldValidator::setField(const Field& field) {
    field_ = field;
}

bool FieldValidator::accepts(QChar c) const {
    const QChar kept = cased(c);
    return field_.acceptsCharacter(kept) && (accepted_.isEmpty() || accepted_.contains(kept));
}

QValidator::State FieldValidator::validate(QString& input, int& position) const {
    // What this change added: the text between what it kept at both ends.
    qsizetype front = 0;
    while (front < input.size() && front < shown_.size() && input.at(front) == shown_.at(front))
        ++front;
    if (front > 0 && input.at(front - 1).isHighSurrogate())
        --front;
    qsizetype back = 0;
    while (back < input.size() - front && back < shown_.size() - front &&
           input.at(input.size() - 1 - back) == shown_.at(shown_.size() - 1 - back))
        ++back;
    if (back > 0 && input.at(input.size() - back).isLowSurrogate())
        --back;
    QString added = input.mid(front, input.size() - front - back);
    for (QChar& c : added) {
        if (!accepts(c)) {
            QApplication::beep();
            return Invalid;
        }
        c = cased(c);
    }
    input = input.left(front) + added + input.right(back);
    if (field_.type == FieldType::Text && field_.size > 0 && !added.isEmpty()) {
        const int kept = characterCount(input) - characterCount(added);
        const int room = field_.size - kept;
        const int adding = characterCount(added);
        if (room <= 0) {
            QApplication::beep();
            if (adding > 1)
                tellCut(0, adding);
            return Invalid;
        }
        if (adding > room) {
            QApplication::beep();
            tellCut(room, adding);
            added = leadingCharacters(added, room);
            input = input.left(front) + added + input.right(back);
            position = int(front + added.size());
        }
    }
    shown_ = input;
    return Acceptable;
}
