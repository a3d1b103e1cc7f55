#pragma once

// List models of the digital and analog trigger entries of a TriggerConfig,
// bound by TriggerConfig's constructor. The destructors are out of line so that
// the rows' types are complete where the models' virtual functions are made.

#include "app/ListFollowingModel.h"

class TriggerConfig;
struct TriggerConfigDigital;
struct TriggerConfigAnalog;

// The roles both kinds share, at the same numbers, before each kind's own.
struct TriggerSharedRoles {
    enum SharedRoles { TriggerNameRole = Qt::UserRole, TriggerNumberRole, ConfiguredRole, SourceChannelRole, OwnRoles };
};

class TriggerConfigDigitalModel : public ListFollowingModel<TriggerConfig, TriggerConfigDigital>,
                                  public TriggerSharedRoles {
public:
    enum Roles { ConditionRole = OwnRoles, MaskRole };

    explicit TriggerConfigDigitalModel(QObject* parent = nullptr);
    ~TriggerConfigDigitalModel() override;
};

class TriggerConfigAnalogModel : public ListFollowingModel<TriggerConfig, TriggerConfigAnalog>,
                                 public TriggerSharedRoles {
public:
    enum Roles { GreaterThanRole = OwnRoles, ThresholdRole };

    explicit TriggerConfigAnalogModel(QObject* parent = nullptr);
    ~TriggerConfigAnalogModel() override;
};
