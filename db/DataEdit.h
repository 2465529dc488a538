#pragma once

#include "db/DataLink.h"
#include "db/Loadable.h"

#include <QLineEdit>
#include <QPointer>

class DataSource;
class Query;

// An edit bound to one field of a data source's current record. A keystroke
// that changes its text first puts the record into editing (a new record when
// there is none); leaving the edit writes the text into the field.
class DataEdit : public QLineEdit, public DataLink, public Loadable {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSourceName WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)

public:
    explicit DataEdit(QWidget* parent = nullptr);
    ~DataEdit() override;

    const QString& dataSourceName() const { return dataSourceName_; }
    void setDataSource(const QString& name) { dataSourceName_ = name; }
    const QString& dataField() const { return dataField_; }
    void setDataField(const QString& name) { dataField_ = name; }
    DataSource* dataSource() const { return source_; }

    void updateRecord() override;
    void focusField(int column) override;
    void loaded(const ComponentResolver& resolve) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Query* query() const;
    void bindField();
    void showValue();
    void handleKey(QKeyEvent* event);
    void textTyped(const QString& text);

    QString dataSourceName_;
    QString dataField_;
    QPointer<DataSource> source_;
    int column_ = -1;
    bool typed_ = false; // the text differs from the field and is not written yet
};
