#pragma once

// List models of the HPI coil drive settings and of the HPI coil placements of an
// HpiConfig. They hold no rows of their own and read every row from the bound
// HpiConfig. The coil model follows the add and remove signals; the placement
// model follows none, so the placement rows of an open settings page keep their
// own control state (only bulk changes reset it).

#include "app/ListFollowingModel.h"

class HpiConfig;

class HpiConfigModel : public ListFollowingModel {
public:
    enum Roles { FrequencyRole = Qt::UserRole, AmplitudeRole, DurationRole, EnabledRole, ConfiguredRole };

    explicit HpiConfigModel(QObject* parent = nullptr);
    ~HpiConfigModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Binds the model once; HpiConfig's constructor calls it.
    void setConfig(HpiConfig* config);

private:
    // HpiConfig resets the model around its bulk changes.
    friend class HpiConfig;

    HpiConfig* config = nullptr;
};

class HpiPositionModel : public ListFollowingModel {
public:
    enum Roles { NumberRole = Qt::UserRole, EnabledRole, PositionRole, CustomPositionRole };

    explicit HpiPositionModel(QObject* parent = nullptr);
    ~HpiPositionModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setConfig(HpiConfig* config);

private:
    friend class HpiConfig;

    HpiConfig* config = nullptr;
};
