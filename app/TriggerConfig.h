#pragma once

// The trigger definitions of the connected system: digital triggers (condition
// and bit mask over a digital input) and analog triggers (threshold on an analog
// input), and the channel numbers the connected chassis offers. Confirmed entries
// hold a trigger number from one space shared by both kinds: the lowest free one
// from 1, taken on first confirmation and freed on removal.

#include "app/TriggerConfigModels.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <vector>

struct TriggerConfigDigital {
    QString name;
    int chan = 1;
    bool configured = false;
    uint32_t triggerNumber = 0;
    uint32_t mask = 1;
    int condition = 0; // 0 BIT, 1 NOT, 2 AND, 3 OR, 4 XOR
};

struct TriggerConfigAnalog {
    QString name;
    int chan = 1;
    bool configured = false;
    uint32_t triggerNumber = 0;
    double thresh = 0.0; // volts
    bool greaterThan = true;
};

class TriggerConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList digitalChannelList READ digitalChannelList CONSTANT)
    Q_PROPERTY(QStringList analogChannelList READ analogChannelList CONSTANT)
    Q_PROPERTY(QStringList analogOutChannelList READ analogOutChannelList CONSTANT)
    Q_PROPERTY(TriggerConfigDigitalModel* digitalConfigModel READ getDigitalConfigModel CONSTANT)
    Q_PROPERTY(TriggerConfigAnalogModel* analogConfigModel READ getAnalogConfigModel CONSTANT)
    Q_PROPERTY(QStringList triggerNameList READ triggerNameList NOTIFY triggerNameListChanged)

public:
    explicit TriggerConfig(QObject* parent = nullptr);
    ~TriggerConfig() override;

    Q_INVOKABLE void clearUnconfigured();
    Q_INVOKABLE void addTriggerConfigDigital();
    Q_INVOKABLE void addTriggerConfigAnalog();
    Q_INVOKABLE void removeTriggerConfigDigital(int idx);
    Q_INVOKABLE void removeTriggerConfigAnalog(int idx);
    Q_INVOKABLE void updateTriggerConfigDigital(int idx, QString name, int chan, int condition, uint32_t mask);
    Q_INVOKABLE void updateTriggerConfigAnalog(int idx, QString name, int chan, bool greaterThan, double thresh);
    Q_INVOKABLE int getTriggerNumberForName(QString name) const;

    QStringList digitalChannelList() const;
    QStringList analogChannelList() const;
    QStringList analogOutChannelList() const;
    TriggerConfigDigitalModel* getDigitalConfigModel() { return &digitalConfigModel; }
    TriggerConfigAnalogModel* getAnalogConfigModel() { return &analogConfigModel; }
    QStringList triggerNameList() const;

    // Set by the chassis rebuild; no signal.
    void setDigitalChannels(const std::vector<int>& channels);
    void setAnalogChannels(const std::vector<int>& channels);
    void setAnalogOutChannels(const std::vector<int>& channels);

    // Adds a confirmed entry from a stored record; the record's own number and
    // configured flag are ignored, the entry receives the lowest free number.
    void appendTriggerConfigDigital(const TriggerConfigDigital& record);
    void appendTriggerConfigAnalog(const TriggerConfigAnalog& record);

    // Empties the store (all but the analog-output channels) when the system's
    // configuration is released. The trigger signals are not emitted.
    void clear();

    const QList<TriggerConfigDigital>& digitalConfigList() const { return digitalEntries; }
    const QList<TriggerConfigAnalog>& analogConfigList() const { return analogEntries; }

Q_SIGNALS:
    void preTriggerConfigDigitalAdd();
    void postTriggerConfigDigitalAdd();
    void preTriggerConfigDigitalRemove(int idx);
    void postTriggerConfigDigitalRemove();
    void triggerConfigDigitalDataChanged(int idx);
    void preTriggerConfigAnalogAdd();
    void postTriggerConfigAnalogAdd();
    void preTriggerConfigAnalogRemove(int idx);
    void postTriggerConfigAnalogRemove();
    void triggerConfigAnalogDataChanged(int idx);
    void triggerNameListChanged();

private:
    friend class TriggerConfigDigitalModel;
    friend class TriggerConfigAnalogModel;

    uint32_t allocateTriggerNumber();
    static QStringList channelNameList(const std::vector<int>& numbers, const QString& prefix);

    std::vector<int> digitalChannels;
    std::vector<int> analogChannels;
    std::vector<int> analogOutChannels;
    TriggerConfigDigitalModel digitalConfigModel;
    TriggerConfigAnalogModel analogConfigModel;
    QList<TriggerConfigDigital> digitalEntries;
    QList<TriggerConfigAnalog> analogEntries;
    std::set<uint32_t> usedTriggerNumbers;
};
