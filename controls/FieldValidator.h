#pragma once

#include "db/Field.h"

#include <QValidator>

// Guards what the user adds to a field's text, typed or pasted alike: every
// added character must be one the field's type can hold, and a text column
// takes no more characters than its size, counted as the database counts
// them (a character outside the BMP is one, and never split). A stored text
// is never cut: it stays whole even when longer than the size, and deleting
// from it is always possible. A refused addition beeps; a pasted text cut to
// the room left, or refused for want of any, is also said in a box.
class FieldValidator : public QValidator {
public:
    explicit FieldValidator(QObject* parent = nullptr);
    void setField(const Field& field);
    // Letters added are put in upper case, as the column keeps them.
    void setUpperCase(bool upper) { upperCase_ = upper; }
    // The only characters the edit takes (after upper-casing); empty takes any.
    void setAcceptedCharacters(const QString& characters) { accepted_ = characters; }
    // Whether a character can be added, once put in the case the edit keeps.
    bool accepts(QChar c) const;
    // The text shown before the user changes it, which is never judged.
    void setShown(const QString& text) const { shown_ = text; }

    State validate(QString& input, int& position) const override;

private:
    QChar cased(QChar c) const { return upperCase_ ? c.toUpper() : c; }

    Field field_;
    bool upperCase_ = false;
    QString accepted_;
    mutable QString shown_; // the text as it stood before this change
};
