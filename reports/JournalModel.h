/*
 * Adapts a JournalReport to Qt's item views: setReport swaps in a whole report under a model
 * reset, and the read overrides answer from it until the next swap.
 */
#pragma once

#include "reports/JournalReport.h"

#include <QAbstractTableModel>
#include <memory>

// The journal view's grid: one read-only row per entry of the report it shows.
class JournalModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit JournalModel(QObject* parent = nullptr);
    ~JournalModel() override;

    // Takes ownership; the pointer must not be null.
    void setReport(std::unique_ptr<JournalReport> report);
    // The reference lasts only until the next setReport.
    const JournalReport& report() const { return *report_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::unique_ptr<JournalReport> report_;
};
