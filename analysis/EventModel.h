#pragma once

// Event detectors of the offline analysis: the detector record, the ordered list
// that holds them and the list model the event manager's rows bind to. GUI
// thread only.

#include "qml/EnumHolders.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

// Indexed by EventType; EventTypeUnknown has no entry.
extern const QStringList eventTypeNames;
// "Unknown" for a type outside the table.
QString eventTypeName(int type);

struct EventConfig {
    int type = EventTypeWrapper::EventTypeUnknown;
    QString channelName;
    bool enabled = false;
    int minTimeBetweenEventsMs = 1;
    int digitalTriggerConfig = 0;   // 0 BIT, 1 NOT, 2 AND, 3 OR, 4 XOR
    uint32_t digitalTriggerMask = 1;
    float analogTriggerMin = 0.0f;
    float analogTriggerMax = 10.0f;
    uint32_t eventCount = 0;
};

class EventModelBase;

class EventModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        EventTypeRole = Qt::UserRole,
        TypeIdRole,
        ChannelNameRole,
        EnabledRole,
        MinTimeBetweenEventsMsRole,
        DigitalTriggerConfigRole,
        DigitalTriggerMaskRole,
        AnalogTriggerMinRole,
        AnalogTriggerMaxRole,
        EventCountRole,
    };

    EventModel() = default;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Binds the model to its list once; the list's signals drive the model's.
    void setEventModelBase(EventModelBase* base);

private:
    EventModelBase* base = nullptr;
};

class EventModelBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(EventModel* eventModel READ eventModel NOTIFY eventModelChanged)
public:
    explicit EventModelBase(QObject* parent = nullptr);

    EventModel* eventModel() { return &model; }
    const QList<EventConfig>& eventConfigs() const { return configs; }
    int count() const { return static_cast<int>(configs.size()); }

    // Appends the record unchanged (its count included).
    void appendEventConfig(const EventConfig& config);

    Q_INVOKABLE void addEvent(EventType type);
    Q_INVOKABLE void removeEvent(int idx);
    Q_INVOKABLE void clearEvents();
    Q_INVOKABLE void updateEventEnabled(int idx, bool enabled);
    Q_INVOKABLE void updateChannelName(int idx, QString name);
    Q_INVOKABLE void updateMinTimeBetweenEventsMs(int idx, int ms);
    // A value that is not finite is ignored: it could not be stored in a session.
    Q_INVOKABLE void updateAnalogTriggerMin(int idx, float voltage);
    Q_INVOKABLE void updateAnalogTriggerMax(int idx, float voltage);
    Q_INVOKABLE void updateDigitalTriggerConfig(int idx, int config);
    Q_INVOKABLE void updateDigitalTriggerMask(int idx, int mask);
    Q_INVOKABLE void updateEventCount(int idx, uint32_t count);

Q_SIGNALS:
    void eventModelChanged();
    void preEventConfigAdd();
    void postEventConfigAdd();
    void preEventConfigRemove(int idx);
    void postEventConfigRemove();
    void preEventConfigClear();
    void postEventConfigClear();
    void eventConfigDataChanged(int idx);
    void eventEnabledChanged(int idx, bool enabled);

private:
    bool validIndex(int idx) const { return idx >= 0 && idx < configs.size(); }
    template <typename T>
    void updateField(int idx, T EventConfig::*field, T value);

    QList<EventConfig> configs;
    EventModel model;
};
