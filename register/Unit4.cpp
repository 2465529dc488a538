/*
 * Shows beside the edits what another workstation did to the register's current call, and posts or
 * leaves the edit. It has no query of its own here: everything goes through Form2->ADOQuery1, so
 * Form2 must exist before this window is constructed. Each signal connected in the constructor
 * leads to tellChangeElsewhere, which works the text out afresh.
 */
#include "register/Unit4.h"

#include "calls/ChangesElsewhere.h"
#include "calls/ChangesWording.h"
#include "register/ChangesNotice.h"
#include "register/Unit2.h"

TForm4* Form4 = nullptr;

namespace {
const QString calls = QStringLiteral("Vse");
} // namespace

TForm4::TForm4(QWidget* parent)
    : Form(parent) {
    setupUi(this);
    // The register is made first, and this window with it.
    const Query& register_ = *Form2->ADOQuery1;
    connect(&Form2->changesElsewhere(), &ChangesElsewhere::changed, this, &TForm4::tellChangeElsewhere);
    // The text depends on which call is current and on the query's state as well as on the changes
    // themselves, so these signals must refresh it too.
    connect(&register_, &Query::currentChanged, this, &TForm4::tellChangeElsewhere);
    connect(&register_, &Query::stateChanged, this, &TForm4::tellChangeElsewhere);
    connect(&register_, &Query::reset, this, &TForm4::tellChangeElsewhere);
}

void TForm4::tellChangeElsewhere() {
    const Query& register_ = *Form2->ADOQuery1;
    const int row = register_.currentRow();
    const Field* key = register_.findField(QStringLiteral("Код"));
    // No key is read without a current row or a key column, nor during an insert, when the call
    // has no stored number yet. Each case leads to an empty label.
    const Cell stored = row >= 0 && key && register_.state() != Query::State::Insert
                            ? register_.storedCell(row, key->index)
                            : std::nullopt;
    const std::optional<RowChange> change =
        stored ? Form2->changesElsewhere().rowChange(
                     calls, QByteArray(stored->data(), qsizetype(stored->size())).toLongLong())
               : std::nullopt;
    if (!change) {
        // Clears what was said of the call that was current before.
        tellInLabel(*ChangedElsewhere, {});
        return;
    }
    // The wording asks back for the register's own value of a column. A column the query lacks, or
    // a null cell, gives an empty text.
    tellInLabel(*ChangedElsewhere, rowChangeText(calls, *change, [&](const QString& column) {
        const Field* field = register_.findField(column);
        const Cell value = field ? register_.storedCell(row, field->index) : std::nullopt;
        return value ? field->displayText(value) : QString();
    }));
}

void TForm4::Button1Click() {
    // Posting comes first: should it throw, Close is not reached and the editor stays open with
    // what was typed.
    Form2->ADOQuery1->post();
    Form4->Close();
}

void TForm4::Button2Click() {
    Form4->Close();
}
