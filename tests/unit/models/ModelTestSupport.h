#pragma once

// Helpers of the model tests: a model checker attached for a test's lifetime and
// a recorder of data-changed notifications.

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QList>
#include <QObject>

#include <memory>
#include <utility>
#include <vector>

namespace modeltest {

// Checks every notification of the model against its contents; a violation
// aborts the test binary, so it cannot go unnoticed.
inline std::unique_ptr<QAbstractItemModelTester> attachTester(QAbstractItemModel* model)
{
    return std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Fatal);
}

// One entry per dataChanged: the row (top and bottom must agree) and the roles.
class DataChangedLog
{
public:
    struct Change {
        int row;
        QList<int> roles;
        bool operator==(const Change&) const = default;
    };

    explicit DataChangedLog(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::dataChanged, &context,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                changes.push_back({topLeft.row() == bottomRight.row() ? topLeft.row() : -1, roles});
            });
    }

    std::vector<Change> changes;

private:
    QObject context; // ends the connection with the log
};

} // namespace modeltest
