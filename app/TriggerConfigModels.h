#pragma once

// List models of the digital and analog trigger entries of a TriggerConfig. They
// hold no rows of their own: every row is read from the bound TriggerConfig, and
// its add, remove and data-changed signals keep attached views up to date.

#include "app/ListFollowingModel.h"

class TriggerConfig;

class TriggerConfigDigitalModel : public ListFollowingModel {
public:
    enum Roles {
        TriggerNameRole = Qt::UserRole,
        TriggerNumberRole,
        ConfiguredRole,
        SourceChannelRole,
        ConditionRole,
        MaskRole
    };

    explicit TriggerConfigDigitalModel(QObject* parent = nullptr);
    ~TriggerConfigDigitalModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Binds the model once; TriggerConfig's constructor calls it.
    void setConfig(TriggerConfig* config);

private:
    // TriggerConfig resets the model around its bulk changes.
    friend class TriggerConfig;

    TriggerConfig* config = nullptr;
};

class TriggerConfigAnalogModel : public ListFollowingModel {
public:
    enum Roles {
        TriggerNameRole = Qt::UserRole,
        TriggerNumberRole,
        ConfiguredRole,
        SourceChannelRole,
        GreaterThanRole,
        ThresholdRole
    };

    explicit TriggerConfigAnalogModel(QObject* parent = nullptr);
    ~TriggerConfigAnalogModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setConfig(TriggerConfig* config);

private:
    friend class TriggerConfig;

    TriggerConfig* config = nullptr;
};
