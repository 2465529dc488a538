/*
 * Turns the changes recorded for one table into a label's text, once at construction and again at
 * each changed signal. The label owns the notice, so label_ stays valid for as long as updates can
 * arrive.
 */
#include "register/ChangesNotice.h"

#include "calls/ChangesElsewhere.h"
#include "calls/ChangesWording.h"

#include <QAccessible>
#include <QLabel>

void tellInLabel(QLabel& label, const QString& text) {
    // Stops here on an equal text, so a repeated signal raises no accessibility event.
    if (label.text() == text)
        return;
    label.setText(text);
    QAccessibleEvent changed(&label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

ChangesNotice::ChangesNotice(ChangesElsewhere& changes, QString table, QLabel& label)
    : QObject(&label)
    , changes_(changes)
    , table_(std::move(table))
    , label_(label) {
    connect(&changes, &ChangesElsewhere::changed, this, &ChangesNotice::update);
    update();
}

void ChangesNotice::update() {
    tellInLabel(label_, changesLine(table_, changes_.changes(table_), changes_.known()));
}
