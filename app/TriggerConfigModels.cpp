#include "app/TriggerConfigModels.h"

#include "app/TriggerConfig.h"

namespace {

template <typename Entry>
const Entry* entryAt(const QList<Entry>& entries, const QModelIndex& index)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= entries.size())
        return nullptr;
    return &entries.at(index.row());
}

} // namespace

// ---- digital ------------------------------------------------------------------

TriggerConfigDigitalModel::TriggerConfigDigitalModel(QObject* parent)
    : QAbstractListModel(parent)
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
        connect(config, &TriggerConfig::preTriggerConfigDigitalAdd, this, [this] {
            const int row = rowCount();
            beginInsertRows(QModelIndex(), row, row);
        });
        connect(config, &TriggerConfig::postTriggerConfigDigitalAdd, this, [this] { endInsertRows(); });
        connect(config, &TriggerConfig::preTriggerConfigDigitalRemove, this,
                [this](int idx) { beginRemoveRows(QModelIndex(), idx, idx); });
        connect(config, &TriggerConfig::postTriggerConfigDigitalRemove, this, [this] { endRemoveRows(); });
        connect(config, &TriggerConfig::triggerConfigDigitalDataChanged, this, [this](int idx) {
            const QModelIndex changed = index(idx, 0);
            emit dataChanged(changed, changed);
        });
    }
    endResetModel();
}

// ---- analog -------------------------------------------------------------------

TriggerConfigAnalogModel::TriggerConfigAnalogModel(QObject* parent)
    : QAbstractListModel(parent)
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
        connect(config, &TriggerConfig::preTriggerConfigAnalogAdd, this, [this] {
            const int row = rowCount();
            beginInsertRows(QModelIndex(), row, row);
        });
        connect(config, &TriggerConfig::postTriggerConfigAnalogAdd, this, [this] { endInsertRows(); });
        connect(config, &TriggerConfig::preTriggerConfigAnalogRemove, this,
                [this](int idx) { beginRemoveRows(QModelIndex(), idx, idx); });
        connect(config, &TriggerConfig::postTriggerConfigAnalogRemove, this, [this] { endRemoveRows(); });
        connect(config, &TriggerConfig::triggerConfigAnalogDataChanged, this, [this](int idx) {
            const QModelIndex changed = index(idx, 0);
            emit dataChanged(changed, changed);
        });
    }
    endResetModel();
}
