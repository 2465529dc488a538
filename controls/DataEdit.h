#pragma once

#include "controls/DataAware.h"
#include "controls/FieldValidator.h"

#include <QLineEdit>
#include <QPointer>

// An edit bound to one field of a data source's current record. A keystroke
// that changes its text first puts the record into editing (a new record when
// there is none); leaving the edit writes the text into the field.
class DataEdit : public QLineEdit, public DataAware {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSourceName WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool upperCase READ upperCase WRITE setUpperCase)
    Q_PROPERTY(QString acceptedCharacters READ acceptedCharacters WRITE setAcceptedCharacters)

public:
    explicit DataEdit(QWidget* parent = nullptr);

    const QString& dataField() const { return dataField_; }
    void setDataField(const QString& name) { dataField_ = name; }
    // Typed letters go into the field in upper case ("м" is kept as "М").
    bool upperCase() const { return upperCase_; }
    void setUpperCase(bool upper);
    // The only characters the edit takes; empty takes whatever the field's type can hold.
    const QString& acceptedCharacters() const { return acceptedCharacters_; }
    void setAcceptedCharacters(const QString& characters);

    void updateRecord() override;
    void focusField(int column) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void attach(Query* dataSet) override;
    void bindField();
    void showValue();
    void showText(const QString& value);
    QString cutValueTip() const;
    void handleKey(QKeyEvent* event);
    void textTyped(const QString& text);

    FieldValidator* validator_ = new FieldValidator(this);
    QString dataField_;
    bool upperCase_ = false;
    QString acceptedCharacters_;
    int column_ = -1;
    bool typed_ = false;                            // the text differs from the field and is not written yet
    static constexpr std::size_t longText = 100000; // bytes
    static constexpr std::size_t shownWhole = 4 << 20; // bytes; a longer value shows its beginning
    static constexpr std::size_t shownPart = 1024;     // bytes of that beginning
    bool showLater_ = false;                           // a long value waits for the edit to be shown
    bool shownByBeginning_ = false; // its tool tip, counting the value's characters, comes when asked for
};
