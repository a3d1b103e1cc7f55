#include "app/HpiConfigModels.h"

#include "app/HpiConfig.h"

// ---- coil drive settings --------------------------------------------------------

HpiConfigModel::HpiConfigModel(QObject* parent)
    : ListFollowingModel(parent)
{
}

HpiConfigModel::~HpiConfigModel() = default;

int HpiConfigModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !config)
        return 0;
    return static_cast<int>(config->configEntries.size());
}

QVariant HpiConfigModel::data(const QModelIndex& index, int role) const
{
    if (!config)
        return {};
    const HpiConfigEntry* entry = entryAt(config->configEntries, index);
    if (!entry)
        return {};
    switch (role) {
    case FrequencyRole:
        return entry->frequency;
    case AmplitudeRole:
        return entry->amplitude;
    case DurationRole:
        return QVariant::fromValue<uint>(entry->duration);
    case EnabledRole:
        return entry->enabled;
    case ConfiguredRole:
        return entry->isValid();
    default:
        return {};
    }
}

QHash<int, QByteArray> HpiConfigModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {FrequencyRole, "hpiFrequency"}, {AmplitudeRole, "hpiAmplitude"}, {DurationRole, "hpiDuration"},
        {EnabledRole, "hpiEnabled"},     {ConfiguredRole, "configured"},
    };
    return names;
}

void HpiConfigModel::setConfig(HpiConfig* newConfig)
{
    beginResetModel();
    config = newConfig;
    if (config) {
        followAddsAndRemoves(config, &HpiConfig::preHpiConfigAdd, &HpiConfig::postHpiConfigAdd,
                             &HpiConfig::preHpiConfigRemove, &HpiConfig::postHpiConfigRemove);
    }
    endResetModel();
}

// ---- coil placements ------------------------------------------------------------

HpiPositionModel::HpiPositionModel(QObject* parent)
    : ListFollowingModel(parent)
{
}

HpiPositionModel::~HpiPositionModel() = default;

int HpiPositionModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !config)
        return 0;
    return static_cast<int>(config->positionEntries.size());
}

QVariant HpiPositionModel::data(const QModelIndex& index, int role) const
{
    if (!config)
        return {};
    const HpiPositionEntry* entry = entryAt(config->positionEntries, index);
    if (!entry)
        return {};
    const bool landmark = HpiConfig::isLandmark(entry->position);
    const QString position = QString::fromStdString(entry->position);
    switch (role) {
    case NumberRole:
        return QVariant::fromValue<uint>(entry->number);
    case EnabledRole:
        return entry->enabled;
    case PositionRole:
        if (position.isEmpty() || landmark)
            return position;
        return QStringLiteral("Custom");
    case CustomPositionRole:
        return landmark ? QString() : position;
    default:
        return {};
    }
}

QHash<int, QByteArray> HpiPositionModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {NumberRole, "hpiNumber"},
        {EnabledRole, "hpiEnabled"},
        {PositionRole, "hpiPosition"},
        {CustomPositionRole, "hpiCustomPosition"},
    };
    return names;
}

void HpiPositionModel::setConfig(HpiConfig* newConfig)
{
    beginResetModel();
    config = newConfig;
    endResetModel();
}
