#pragma once

// List models of the HPI coil drive settings and of the HPI coil placements of an
// HpiConfig, bound by HpiConfig's constructor. The coil model follows the add and
// remove signals; the placement model follows none, so the placement rows of an
// open settings page keep their own control state (only bulk changes reset it).
// The destructors are out of line so that the rows' types are complete where the
// models' virtual functions are made.

#include "app/ListFollowingModel.h"

class HpiConfig;
struct HpiConfigEntry;
struct HpiPositionEntry;

class HpiConfigModel : public ListFollowingModel<HpiConfig, HpiConfigEntry> {
public:
    enum Roles { FrequencyRole = Qt::UserRole, AmplitudeRole, DurationRole, EnabledRole, ConfiguredRole };

    explicit HpiConfigModel(QObject* parent = nullptr);
    ~HpiConfigModel() override;
};

class HpiPositionModel : public ListFollowingModel<HpiConfig, HpiPositionEntry> {
public:
    enum Roles { NumberRole = Qt::UserRole, EnabledRole, PositionRole, CustomPositionRole };

    explicit HpiPositionModel(QObject* parent = nullptr);
    ~HpiPositionModel() override;
};
