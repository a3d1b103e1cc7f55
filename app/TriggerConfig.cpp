/*
 * Keeps the digital and analog trigger entries in two lists, edits them by list index and
 * announces the edits through signals. An add call appends an unconfirmed entry, the first
 * accepted update confirms it, and a remove or clear call drops it. Both lists draw from
 * usedTriggerNumbers, so a digital and an analog entry do not share a number. Single adds and
 * removals are framed by a pre and a post signal, while the bulk removals reset the two view
 * models directly. Stored records take the same add-then-update path as edits.
 */
#include "app/TriggerConfig.h"

#include "app/Logging.h"

#include <algorithm>
#include <cmath>

TriggerConfig::TriggerConfig(QObject* parent)
    : QObject(parent)
{
    // Both models are members that work on this object's lists, so they get their pointer back to
    // it before any entry exists.
    digitalConfigModel.setConfig(this);
    analogConfigModel.setConfig(this);
    // The name list changes exactly when an entry is confirmed or removed.
    connect(this, &TriggerConfig::triggerConfigAnalogDataChanged, this, &TriggerConfig::triggerNameListChanged);
    // The index these signals carry is dropped, since triggerNameListChanged takes no argument.
    connect(this, &TriggerConfig::triggerConfigDigitalDataChanged, this, &TriggerConfig::triggerNameListChanged);
    connect(this, &TriggerConfig::postTriggerConfigAnalogRemove, this, &TriggerConfig::triggerNameListChanged);
    connect(this, &TriggerConfig::postTriggerConfigDigitalRemove, this, &TriggerConfig::triggerNameListChanged);
}

TriggerConfig::~TriggerConfig() = default;

// Drops entries that were added but not confirmed. They still have number 0 and are absent from
// triggerNameList, so no number is freed and no name change is announced.
void TriggerConfig::clearUnconfigured()
{
    const auto unconfigured = [](const auto& entry) { return !entry.configured; };
    // Attached views are reset around the removal so that none keeps stale rows.
    if (std::any_of(digitalEntries.cbegin(), digitalEntries.cend(), unconfigured)) {
        digitalConfigModel.beginResetModel();
        digitalEntries.removeIf(unconfigured);
        digitalConfigModel.endResetModel();
    }
    if (std::any_of(analogEntries.cbegin(), analogEntries.cend(), unconfigured)) {
        analogConfigModel.beginResetModel();
        analogEntries.removeIf(unconfigured);
        analogConfigModel.endResetModel();
    }
}

void TriggerConfig::addTriggerConfigDigital()
{
    Q_EMIT preTriggerConfigDigitalAdd();
    // The new entry has number 0 and configured false, so it takes no trigger number and stays out
    // of triggerNameList until an update confirms it.
    digitalEntries.append(TriggerConfigDigital{});
    Q_EMIT postTriggerConfigDigitalAdd();
}

void TriggerConfig::addTriggerConfigAnalog()
{
    Q_EMIT preTriggerConfigAnalogAdd();
    analogEntries.append(TriggerConfigAnalog{});
    Q_EMIT postTriggerConfigAnalogAdd();
}

void TriggerConfig::removeTriggerConfigDigital(int idx)
{
    if (idx < 0 || idx >= digitalEntries.size())
        return;
    // Receivers read the entry and its number here to disable it on the device.
    Q_EMIT preTriggerConfigDigitalRemove(idx);
    // Must come before removeAt, which shifts the next entry to idx. For an unconfirmed entry this
    // erases 0, which is not in the set, and so does nothing.
    usedTriggerNumbers.erase(digitalEntries.at(idx).triggerNumber);
    digitalEntries.removeAt(idx);
    Q_EMIT postTriggerConfigDigitalRemove();
}

void TriggerConfig::removeTriggerConfigAnalog(int idx)
{
    if (idx < 0 || idx >= analogEntries.size())
        return;
    Q_EMIT preTriggerConfigAnalogRemove(idx);
    usedTriggerNumbers.erase(analogEntries.at(idx).triggerNumber);
    analogEntries.removeAt(idx);
    Q_EMIT postTriggerConfigAnalogRemove();
}

// Confirms the entry on its first call and edits it on later ones. An index outside the list is
// ignored without a signal.
void TriggerConfig::updateTriggerConfigDigital(int idx, QString name, int chan, int condition, uint32_t mask)
{
    if (idx < 0 || idx >= digitalEntries.size())
        return;
    TriggerConfigDigital& entry = digitalEntries[idx];
    // 0 means no number taken yet. A confirmed entry keeps its number through later edits, even
    // when its name or channel changes.
    if (entry.triggerNumber == 0)
        entry.triggerNumber = allocateTriggerNumber();
    entry.name = name;
    entry.chan = chan;
    entry.configured = true;
    entry.mask = mask;
    entry.condition = condition;
    Q_EMIT triggerConfigDigitalDataChanged(idx);
}

void TriggerConfig::updateTriggerConfigAnalog(int idx, QString name, int chan, bool greaterThan, double thresh)
{
    if (idx < 0 || idx >= analogEntries.size())
        return;
    // JSON has no form for NaN or infinity: such a threshold would make the
    // per-system file unreadable.
    if (!std::isfinite(thresh)) {
        // Returns before a number is taken or a field is written, so a refused update leaves the
        // entry as it was.
        vantrel::log::get("GUIBackend")->warn("Refusing analog trigger {} with a non-finite threshold", idx);
        return;
    }
    TriggerConfigAnalog& entry = analogEntries[idx];
    if (entry.triggerNumber == 0)
        entry.triggerNumber = allocateTriggerNumber();
    entry.name = name;
    entry.chan = chan;
    entry.greaterThan = greaterThan;
    entry.configured = true;
    entry.thresh = thresh;
    // Emitted last, so receivers see the complete entry with its number already set.
    Q_EMIT triggerConfigAnalogDataChanged(idx);
}

// Names are not checked for duplicates: the first match wins, and digital entries are searched
// before analog ones. -1 means that no entry has the name.
int TriggerConfig::getTriggerNumberForName(QString name) const
{
    for (const auto& entry : digitalEntries) {
        if (entry.name == name)
            return static_cast<int>(entry.triggerNumber);
    }
    for (const auto& entry : analogEntries) {
        if (entry.name == name)
            return static_cast<int>(entry.triggerNumber);
    }
    return -1;
}

QStringList TriggerConfig::digitalChannelList() const
{
    return channelNameList(digitalChannels, QStringLiteral("DI"));
}

QStringList TriggerConfig::analogChannelList() const
{
    return channelNameList(analogChannels, QStringLiteral("AI"));
}

QStringList TriggerConfig::analogOutChannelList() const
{
    return channelNameList(analogOutChannels, QStringLiteral("AO"));
}

// Confirmed names only, digital before analog, each group in list order.
QStringList TriggerConfig::triggerNameList() const
{
    QStringList names;
    for (const auto& entry : digitalEntries) {
        if (entry.configured)
            names.append(entry.name);
    }
    for (const auto& entry : analogEntries) {
        if (entry.configured)
            names.append(entry.name);
    }
    return names;
}

void TriggerConfig::setDigitalChannels(const std::vector<int>& channels)
{
    digitalChannels = channels;
}

void TriggerConfig::setAnalogChannels(const std::vector<int>& channels)
{
    analogChannels = channels;
}

void TriggerConfig::setAnalogOutChannels(const std::vector<int>& channels)
{
    analogOutChannels = channels;
}

void TriggerConfig::appendTriggerConfigDigital(const TriggerConfigDigital& record)
{
    addTriggerConfigDigital();
    // The add has just put the entry last, so size() - 1 is its index. Numbers follow the order of
    // the append calls: into an empty store, the first record gets 1 and the second 2.
    updateTriggerConfigDigital(static_cast<int>(digitalEntries.size() - 1), record.name, record.chan,
                               record.condition, record.mask);
}

void TriggerConfig::appendTriggerConfigAnalog(const TriggerConfigAnalog& record)
{
    addTriggerConfigAnalog();
    updateTriggerConfigAnalog(static_cast<int>(analogEntries.size() - 1), record.name, record.chan,
                              record.greaterThan, record.thresh);
}

void TriggerConfig::clear()
{
    digitalChannels.clear();
    analogChannels.clear();
    // Views attached at release time (the previous system's page) must not keep
    // showing the previous system's triggers.
    if (!digitalEntries.isEmpty()) {
        digitalConfigModel.beginResetModel();
        digitalEntries.clear();
        digitalConfigModel.endResetModel();
    }
    if (!analogEntries.isEmpty()) {
        analogConfigModel.beginResetModel();
        analogEntries.clear();
        analogConfigModel.endResetModel();
    }
    // No entry is left to hold a number, so numbering starts again from 1.
    usedTriggerNumbers.clear();
}

// Relies on std::set iterating in ascending order: the candidate moves up past each number in use
// and stops at the first gap. With {1, 2, 4} it goes from 1 to 2 to 3, then 4 is greater than 3
// and 3 is returned. An empty set gives 1, and 0 is not handed out.
uint32_t TriggerConfig::allocateTriggerNumber()
{
    uint32_t candidate = 1;
    for (uint32_t used : usedTriggerNumbers) {
        if (used > candidate)
            break;
        if (used == candidate)
            ++candidate;
    }
    usedTriggerNumbers.insert(candidate);
    return candidate;
}

// Keeps the order of the numbers: {1, 3} with the prefix "DI" gives "DI1" and "DI3".
QStringList TriggerConfig::channelNameList(const std::vector<int>& numbers, const QString& prefix)
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(numbers.size()));
    for (int number : numbers)
        names.append(prefix + QString::number(number));
    return names;
}
