#pragma once

#include "db/Field.h"

#include <QValidator>

// Guards what the user adds to a field's text, typed or pasted alike: every
// added character must be one the field's type can hold, and a text column
// takes no more characters than its size, counted as the database counts
// them (a character outside the BMP is one, and never split). A stored text
// is never cut: it stays whole even when longer than the size, and deleting
// from it is always possible. A refused addition beeps.
class FieldValidator : public QValidator {
public:
    explicit FieldValidator(QObject* parent = nullptr);
    void setField(const Field& field);
    // The text shown before the user changes it, which is never judged.
    void setShown(const QString& text) const { shown_ = text; }

    State validate(QString& input, int& position) const override;

private:
    Field field_;
    mutable QString shown_; // the text as it stood before this change
};
