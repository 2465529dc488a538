#pragma once

#include <QObject>
#include <QString>

class ChangesElsewhere;
class QLabel;

// Keeps a label under a list saying what other workstations changed in it
// since it was read.
class ChangesNotice : public QObject {
    Q_OBJECT

public:
    ChangesNotice(ChangesElsewhere& changes, QString table, QLabel& label);

private:
    void update();

    ChangesElsewhere& changes_;
    QString table_;
    QLabel& label_;
};

// Gives the label a new text, which a screen reader then hears; the same text
// again is no news.
void tellInLabel(QLabel& label, const QString& text);
