#include "app/TriggerConfigModels.h"

#include "app/TriggerConfig.h"

// ---- digital ------------------------------------------------------------------

TriggerConfigDigitalModel::TriggerConfigDigitalModel(QObject* parent)
    : ListFollowingModel(parent)
{
}

TriggerConfigDigitalModel::~TriggerConfigDigitalModel() = default;

int TriggerConfigDigitalModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !config)
        return 0;
    return static_cast<int>(config->digitalConfigList().size());
}

QVariant TriggerConfigDigitalModel::data(const QModelIndex& index, int role) const
{
    if (!config)
        return {};
    const TriggerConfigDigital* entry = entryAt(config->digitalConfigList(), index);
    if (!entry)
        return {};
    switch (role) {
    case TriggerNameRole:
        return entry->name;
    case TriggerNumberRole:
        return QVariant::fromValue<uint>(entry->triggerNumber);
    case ConfiguredRole:
        return entry->configured;
    case SourceChannelRole:
        return entry->chan;
    case ConditionRole:
        return entry->condition;
    case MaskRole:
        return QVariant::fromValue<uint>(entry->mask);
    default:
        return {};
    }
}

QHash<int, QByteArray> TriggerConfigDigitalModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {TriggerNameRole, "triggerName"},     {TriggerNumberRole, "triggerNumber"},
        {ConfiguredRole, "configured"},       {SourceChannelRole, "sourceChannel"},
        {ConditionRole, "condition"},         {MaskRole, "mask"},
    };
    return names;
}

void TriggerConfigDigitalModel::setConfig(TriggerConfig* newConfig)
{
    beginResetModel();
    config = newConfig;
    if (config) {
        followAddsAndRemoves(config, &TriggerConfig::preTriggerConfigDigitalAdd, &TriggerConfig::postTriggerConfigDigitalAdd,
                             &TriggerConfig::preTriggerConfigDigitalRemove, &TriggerConfig::postTriggerConfigDigitalRemove);
        followRowChanges(config, &TriggerConfig::triggerConfigDigitalDataChanged);
    }
    endResetModel();
}

// ---- analog -------------------------------------------------------------------

TriggerConfigAnalogModel::TriggerConfigAnalogModel(QObject* parent)
    : ListFollowingModel(parent)
{
}

TriggerConfigAnalogModel::~TriggerConfigAnalogModel() = default;

int TriggerConfigAnalogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !config)
        return 0;
    return static_cast<int>(config->analogConfigList().size());
}

QVariant TriggerConfigAnalogModel::data(const QModelIndex& index, int role) const
{
    if (!config)
        return {};
    const TriggerConfigAnalog* entry = entryAt(config->analogConfigList(), index);
    if (!entry)
        return {};
    switch (role) {
    case TriggerNameRole:
        return entry->name;
    case TriggerNumberRole:
        return QVariant::fromValue<uint>(entry->triggerNumber);
    case ConfiguredRole:
        return entry->configured;
    case SourceChannelRole:
        return entry->chan;
    case GreaterThanRole:
        return entry->greaterThan;
    case ThresholdRole:
        return entry->thresh;
    default:
        return {};
    }
}

QHash<int, QByteArray> TriggerConfigAnalogModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {TriggerNameRole, "triggerName"},     {TriggerNumberRole, "triggerNumber"},
        {ConfiguredRole, "configured"},       {SourceChannelRole, "sourceChannel"},
        {GreaterThanRole, "greaterThan"},     {ThresholdRole, "threshold"},
    };
    return names;
}

void TriggerConfigAnalogModel::setConfig(TriggerConfig* newConfig)
{
    beginResetModel();
    config = newConfig;
    if (config) {
        followAddsAndRemoves(config, &TriggerConfig::preTriggerConfigAnalogAdd, &TriggerConfig::postTriggerConfigAnalogAdd,
                             &TriggerConfig::preTriggerConfigAnalogRemove, &TriggerConfig::postTriggerConfigAnalogRemove);
        followRowChanges(config, &TriggerConfig::triggerConfigAnalogDataChanged);
    }
    endResetModel();
}
