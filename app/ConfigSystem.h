#pragma once

// The per-system configuration file: one JSON file per acquisition system, named
// after its first chassis serial, remembering the card in every occupied slot,
// the HPI coil placements, the HPI scan frequency, the sensors-as-digitisation-
// points flag and the confirmed triggers. Loading fills the backend's HpiConfig
// and TriggerConfig; their change signals mark the file dirty once connected.

#include "app/ConfigBase.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HpiConfig;
class TriggerConfig;

namespace Vantrel {
class System;
struct SlotInfo;
}

struct ConfigSystemSlot {
    int32_t slotType = 0;    // Vantrel::CardType of the card last recorded
    int32_t slotIndex = -1;  // 0..15 once recorded, -1 while nothing is
    uint64_t serialNumber = 0;
};

struct ConfigSystemChassis {
    static constexpr std::size_t kSlotCount = 16;

    uint64_t serialNumber = 0;
    // Named so because "slots" is a Qt keyword.
    std::array<ConfigSystemSlot, kSlotCount> chassisSlots{};
};

// Not a Q_OBJECT: the QObject base only serves as the context of the
// connections to HpiConfig and TriggerConfig.
class ConfigSystem : public ConfigBase, public QObject {
public:
    ConfigSystem(const std::vector<uint64_t>& chassisSerials, HpiConfig* hpi, TriggerConfig* triggers,
                 std::shared_ptr<Vantrel::System> system);
    // Disconnects, then resets HpiConfig and clears TriggerConfig. Does not save.
    ~ConfigSystem() override;

    // A file that cannot be parsed, has a member of the wrong type, or describes
    // other chassis leaves HpiConfig and TriggerConfig untouched and returns
    // false; it is moved aside before the next save replaces it.
    bool load() override;
    bool save() override;

    // Compares one occupied slot with the record; creates the placements of an
    // HPI-driving card's coils. False for a slot out of range or an empty card.
    bool checkSlotChanged(unsigned chassisIndex, unsigned slotIndex, const Vantrel::SlotInfo& slot);
    void connectConfigSignals();
    // systems directory + first chassis serial in lower-case hex + ".json";
    // empty without chassis. Only named: load and save make the systems directory.
    QString configFilePath() const;

    void markChanged();
    void onHpiPositionDataChanged(int idx, int role);

    const std::vector<ConfigSystemChassis>& getChassisList() const { return chassisList; }
    const std::map<int, std::string>& getHpiPositionNames() const { return hpiPositionNames; }
    bool isFileMissing() const { return fileMissing; }

private:
    HpiConfig* hpiConfig;
    TriggerConfig* triggerConfig;
    std::shared_ptr<Vantrel::System> system;
    bool fileMissing = false;
    std::vector<ConfigSystemChassis> chassisList;
    std::map<int, std::string> hpiPositionNames;
    // The file on disk could not be used and must not be overwritten.
    bool unreadableFileOnDisk = false;
};
