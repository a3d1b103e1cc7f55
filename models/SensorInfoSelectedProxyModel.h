#pragma once

// The sensor property rows of the selected sensors only, sorted by the column the
// operator picked. Missing values ("--") sort last in both directions; equal
// values are ordered by sensor number.

#include <QSortFilterProxyModel>
#include <QString>

#include <set>

class SensorInfoSelectedProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit SensorInfoSelectedProxyModel(QObject* parent = nullptr);

    // Re-filters only when the set differs from the stored one.
    void setSelectedSensors(const std::set<int>& sensors);
    const std::set<int>& selectedSensors() const { return selected; }

    // Sorts by the role of that name; an unknown name leaves the order alone.
    Q_INVOKABLE void updateSort(const QString& sortStr, bool asc);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& sourceLeft, const QModelIndex& sourceRight) const override;

private:
    std::set<int> selected;
};
