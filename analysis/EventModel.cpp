/*
 * Keeps the list of event detectors and presents it to Qt views. EventModelBase owns the
 * configurations and brackets each structural change with a pre and a post signal; EventModel
 * stores nothing itself and turns those signals into the begin and end calls Qt's model contract
 * demands. Field edits go through a compare-and-store step that reports a row only when its value
 * differs.
 */
#include "analysis/EventModel.h"

#include "app/Logging.h"

#include <cmath>

// The position is the type id and the text is what sessions store, so a renamed entry makes older
// sessions read as unknown.
const QStringList eventTypeNames = {QStringLiteral("Trigger"), QStringLiteral("Digital Input"),
                                    QStringLiteral("Analog Input")};

QString eventTypeName(int type)
{
    return type >= 0 && type < eventTypeNames.size() ? eventTypeNames.at(type) : QStringLiteral("Unknown");
}

int EventModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    if (parent.isValid() || !base)
        return 0;
    return base->count();
}

QVariant EventModel::data(const QModelIndex& index, int role) const
{
    if (!base || !index.isValid() || index.row() < 0 || index.row() >= base->count())
        return {};
    const EventConfig& c = base->eventConfigs().at(index.row());
    switch (role) {
    case EventTypeRole:
        return eventTypeName(c.type);
    case TypeIdRole:
        return c.type;
    case ChannelNameRole:
        return c.channelName;
    case EnabledRole:
        return c.enabled;
    case MinTimeBetweenEventsMsRole:
        return c.minTimeBetweenEventsMs;
    case DigitalTriggerConfigRole:
        return c.digitalTriggerConfig;
    case DigitalTriggerMaskRole:
        return static_cast<uint>(c.digitalTriggerMask);
    case AnalogTriggerMinRole:
        return c.analogTriggerMin;
    case AnalogTriggerMaxRole:
        return c.analogTriggerMax;
    case EventCountRole:
        return static_cast<uint>(c.eventCount);
    default:
        return {};
    }
}

QHash<int, QByteArray> EventModel::roleNames() const
{
    static const QHash<int, QByteArray> names = {
        {EventTypeRole, "eventType"},
        {TypeIdRole, "typeId"},
        {ChannelNameRole, "channelName"},
        {EnabledRole, "enabled"},
        {MinTimeBetweenEventsMsRole, "minTimeBetweenEventsMs"},
        {DigitalTriggerConfigRole, "digitalTriggerConfig"},
        {DigitalTriggerMaskRole, "digitalTriggerMask"},
        {AnalogTriggerMinRole, "analogTriggerMin"},
        {AnalogTriggerMaxRole, "analogTriggerMax"},
        {EventCountRole, "eventCount"},
    };
    return names;
}

void EventModel::setEventModelBase(EventModelBase* newBase)
{
    // The reset makes attached views drop rows of the previous list and read the new one.
    beginResetModel();
    base = newBase;
    endResetModel();
    if (!base)
        return;
    // Runs before the append, so count() is the index of the new row: with 3 detectors, row 3 is
    // inserted. The connections must stay direct, since a queued one would run after the list had
    // changed.
    connect(base, &EventModelBase::preEventConfigAdd, this,
            [this] { beginInsertRows(QModelIndex(), base->count(), base->count()); });
    connect(base, &EventModelBase::postEventConfigAdd, this, [this] { endInsertRows(); });
    connect(base, &EventModelBase::preEventConfigRemove, this,
            [this](int idx) { beginRemoveRows(QModelIndex(), idx, idx); });
    connect(base, &EventModelBase::postEventConfigRemove, this, [this] { endRemoveRows(); });
    connect(base, &EventModelBase::preEventConfigClear, this, [this] { beginResetModel(); });
    connect(base, &EventModelBase::postEventConfigClear, this, [this] { endResetModel(); });
    connect(base, &EventModelBase::eventConfigDataChanged, this, [this](int idx) {
        const QModelIndex i = index(idx, 0);
        Q_EMIT dataChanged(i, i);
    });
}

EventModelBase::EventModelBase(QObject* parent)
    : QObject(parent)
{
    model.setEventModelBase(this);
}

// The configuration is taken as given, including its event count; duplicates are allowed.
void EventModelBase::appendEventConfig(const EventConfig& config)
{
    Q_EMIT preEventConfigAdd();
    configs.append(config);
    Q_EMIT postEventConfigAdd();
}

void EventModelBase::addEvent(EventType type)
{
    vantrel::log::get("GUIBackend")->info("addEvent {}", static_cast<int>(type));
    EventConfig config;
    config.type = static_cast<int>(type);
    appendEventConfig(config);
}

void EventModelBase::removeEvent(int idx)
{
    // Tested before the first signal, so a bad index never opens a row removal in the model.
    if (!validIndex(idx))
        return;
    Q_EMIT preEventConfigRemove(idx);
    configs.removeAt(idx);
    Q_EMIT postEventConfigRemove();
}

void EventModelBase::clearEvents()
{
    // Sent for an empty list too, which costs the views a harmless reset.
    Q_EMIT preEventConfigClear();
    configs.clear();
    Q_EMIT postEventConfigClear();
}

// Writes one member chosen by pointer and stays silent when the value is equal, so a view writing
// back what it just read starts no signal loop. T is deduced from both arguments, which must
// therefore agree exactly.
template <typename T>
void EventModelBase::updateField(int idx, T EventConfig::*field, T value)
{
    if (!validIndex(idx))
        return;
    T& stored = configs[idx].*field;
    if (stored == value)
        return;
    stored = value;
    Q_EMIT eventConfigDataChanged(idx);
}

void EventModelBase::updateEventEnabled(int idx, bool enabled)
{
    if (!validIndex(idx) || configs[idx].enabled == enabled)
        return;
    configs[idx].enabled = enabled;
    Q_EMIT eventConfigDataChanged(idx);
    // Follows the row update, so receivers of either signal already read the new state.
    Q_EMIT eventEnabledChanged(idx, enabled);
}

void EventModelBase::updateChannelName(int idx, QString name)
{
    updateField(idx, &EventConfig::channelName, name);
}

void EventModelBase::updateMinTimeBetweenEventsMs(int idx, int ms)
{
    updateField(idx, &EventConfig::minTimeBetweenEventsMs, ms);
}

void EventModelBase::updateAnalogTriggerMin(int idx, float voltage)
{
    // NaN differs from itself, so it would pass the equality test in updateField() and signal on
    // every call. Non-finite limits also have no JSON number form.
    if (std::isfinite(voltage))
        updateField(idx, &EventConfig::analogTriggerMin, voltage);
}

void EventModelBase::updateAnalogTriggerMax(int idx, float voltage)
{
    if (std::isfinite(voltage))
        updateField(idx, &EventConfig::analogTriggerMax, voltage);
}

void EventModelBase::updateDigitalTriggerConfig(int idx, int config)
{
    updateField(idx, &EventConfig::digitalTriggerConfig, config);
}

void EventModelBase::updateDigitalTriggerMask(int idx, int mask)
{
    // The cast keeps the bit pattern, so -1 selects all 32 bits; it also gives updateField() the
    // member's exact type.
    updateField(idx, &EventConfig::digitalTriggerMask, static_cast<uint32_t>(mask));
}

// Called from a detection run for each detector; an unchanged count causes no row update.
void EventModelBase::updateEventCount(int idx, uint32_t count)
{
    updateField(idx, &EventConfig::eventCount, count);
}
