/*
 * Holds the coil drive settings and the coil placements in two lists, which two list models read
 * directly. Single additions and removals are bracketed by a pre and a post signal that the coil
 * model turns into row changes; bulk changes are wrapped in model resets instead. The setters
 * return without a signal when nothing would change. A new object starts with one default drive
 * entry and no placements.
 */
#include "app/HpiConfig.h"

#include "app/Logging.h"
#include "qml/MultipleOfValidator.h"

#include <QDoubleValidator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Also the order in which hpiPositionOptions() lists the names.
constexpr std::array<const char*, 5> kLandmarkNames{"Nasion", "RPA", "LPA", "Inion", "Cz"};

const HpiConfigEntry kDefaultEntry{HpiConfig::kDefaultFrequency, 2.0, 1000, true};

} // namespace

// The enabled flag plays no part. A duration of 1000 passes, while 1025 leaves a remainder of 25
// and fails.
bool HpiConfigEntry::isValid() const
{
    // Written so that NaN fails every comparison.
    return frequency >= 10.0 && frequency <= 55.0 && amplitude >= 0.01 && amplitude <= 10.0 && duration >= 50
        && duration <= 60000 && duration % 50 == 0;
}

// The validators are children of this object, which deletes them. Their limits repeat those of
// HpiConfigEntry::isValid(), so change both together.
HpiConfig::HpiConfig(QObject* parent)
    : QObject(parent)
    , freqValidator(new QDoubleValidator(10.0, 55.0, 2, this))
    , ampValidator(new QDoubleValidator(0.01, 10.0, 2, this))
    , durValidator(new MultipleOfValidator(this))
{
    // The field reads a decimal point whatever the operator's locale, and no
    // group separator: "23,5" must not pass as 235.
    QLocale decimalPoint = QLocale::c();
    decimalPoint.setNumberOptions(QLocale::RejectGroupSeparator);
    freqValidator->setLocale(decimalPoint);
    durValidator->setStep(50);
    durValidator->setMinimum(50);
    durValidator->setMaximum(60000);
    // Bound before resetToDefaults(), so the coil model follows the append of the default entry.
    hpiConfigModel.setConfig(this);
    hpiPositionModel.setConfig(this);
    resetToDefaults();
}

HpiConfig::~HpiConfig() = default;

// The new entry is all zeros and so not valid: it adds nothing to the scan duration, and
// clearUnconfigured() removes it unless it has been filled in.
void HpiConfig::hpiAddConfig()
{
    hpiAppendConfig(HpiConfigEntry{});
}

// The first signal must precede the append, because the coil model takes its current row count as
// the new row: with one entry present, row 1 is announced.
void HpiConfig::hpiAppendConfig(const HpiConfigEntry& entry)
{
    Q_EMIT preHpiConfigAdd();
    configEntries.append(entry);
    Q_EMIT postHpiConfigAdd();
}

void HpiConfig::hpiRemoveConfig(int idx)
{
    // Checked before the first signal, since the coil model passes the index straight on as the
    // row to remove.
    if (idx < 0 || idx >= configEntries.size())
        return;
    Q_EMIT preHpiConfigRemove(idx);
    configEntries.removeAt(idx);
    Q_EMIT postHpiConfigRemove();
}

void HpiConfig::hpiConfigUpdateFrequency(double freq)
{
    // JSON has no form for NaN or infinity: such a value would make the
    // per-system file unreadable.
    if (!std::isfinite(freq)) {
        vantrel::log::get("GUIBackend")->warn("Refusing a non-finite HPI frequency");
        return;
    }
    // Only the first entry is changed, the one hpiFrequency() reports. The range is not checked
    // here; isValid() judges it later.
    if (configEntries.isEmpty() || configEntries.first().frequency == freq)
        return;
    configEntries.first().frequency = freq;
    Q_EMIT hpiFrequencyChanged();
}

// Disabling also clears the name, so a second signal follows when there was one.
void HpiConfig::hpiPositionSetEnabled(int idx, bool en)
{
    if (idx < 0 || idx >= positionEntries.size() || positionEntries.at(idx).enabled == en)
        return;
    positionEntries[idx].enabled = en;
    Q_EMIT hpiPositionDataChanged(idx, kRoleEnabled);
    if (!en)
        hpiPositionSetPosition(idx, QString());
}

void HpiConfig::hpiPositionSetPosition(int idx, QString pos)
{
    if (idx < 0 || idx >= positionEntries.size())
        return;
    std::string position = pos.toStdString();
    if (positionEntries.at(idx).position == position)
        return;
    positionEntries[idx].position = std::move(position);
    // The new name picks the role: "Cz" reports kRolePosition, while "Left ear" or an empty name
    // reports kRoleCustomPosition. The constants must match the numbers of HpiPositionModel's
    // roles.
    Q_EMIT hpiPositionDataChanged(idx, isLandmark(positionEntries.at(idx).position) ? kRolePosition : kRoleCustomPosition);
}

void HpiConfig::clearUnconfigured()
{
    const auto invalid = [](const HpiConfigEntry& entry) { return !entry.isValid(); };
    if (std::none_of(configEntries.cbegin(), configEntries.cend(), invalid))
        return;
    // Attached views are reset around the removal so that none keeps stale rows.
    hpiConfigModel.beginResetModel();
    configEntries.removeIf(invalid);
    hpiConfigModel.endResetModel();
}

QStringList HpiConfig::hpiPositionOptions()
{
    QStringList options;
    for (const char* name : kLandmarkNames)
        options.append(QString::fromLatin1(name));
    return options;
}

// The match is exact: "cz" and the empty string are not landmarks.
bool HpiConfig::isLandmark(const std::string& position)
{
    return std::find(kLandmarkNames.begin(), kLandmarkNames.end(), position) != kLandmarkNames.end();
}

void HpiConfig::setUseSensorsAsDigPoints(bool use)
{
    if (useSensorsAsDigPoints == use)
        return;
    useSensorsAsDigPoints = use;
    Q_EMIT useSensorsAsDigPointsChanged(use);
}

double HpiConfig::hpiFrequency() const
{
    return configEntries.isEmpty() ? kDefaultFrequency : configEntries.first().frequency;
}

bool HpiConfig::hasValidCoilConfig() const
{
    return std::any_of(configEntries.cbegin(), configEntries.cend(),
                       [](const HpiConfigEntry& entry) { return entry.isValid(); });
}

bool HpiConfig::anyPositionEnabled() const
{
    return std::any_of(positionEntries.cbegin(), positionEntries.cend(),
                       [](const HpiPositionEntry& entry) { return entry.enabled; });
}

// Rounds up to whole seconds per placement, then multiplies. Valid entries of 1000 and 250 ms give
// (1250 + 999) / 1000 = 2 s, so three enabled placements take 6 s. Without a valid entry or an
// enabled placement the result is 0.
uint32_t HpiConfig::scanDurationSeconds() const
{
    uint32_t totalMs = 0;
    for (const auto& entry : configEntries) {
        if (entry.isValid())
            totalMs += entry.duration;
    }
    const uint32_t secondsPerPlacement = (totalMs + 999) / 1000;
    const auto enabledPlacements = static_cast<uint32_t>(std::count_if(
        positionEntries.cbegin(), positionEntries.cend(), [](const HpiPositionEntry& entry) { return entry.enabled; }));
    return secondsPerPlacement * enabledPlacements;
}

void HpiConfig::resetToDefaults()
{
    // Views attached at release time must not keep the previous system's rows.
    if (!configEntries.isEmpty()) {
        hpiConfigModel.beginResetModel();
        configEntries.clear();
        hpiConfigModel.endResetModel();
    }
    if (!positionEntries.isEmpty()) {
        hpiPositionModel.beginResetModel();
        positionEntries.clear();
        hpiPositionModel.endResetModel();
    }
    useSensorsAsDigPoints = false;
    hpiAppendConfig(kDefaultEntry);
}

// Rows already present stay. Coils 3 and 1 with "Cz" stored for 1 become row 0 (coil 1, enabled,
// "Cz") and row 1 (coil 3, disabled, unnamed). Stored names of other coils are ignored. The model
// is reset because sorting can move rows.
void HpiConfig::addHpiPositions(const std::vector<int>& coilNumbers, const std::map<int, std::string>& stored)
{
    if (coilNumbers.empty())
        return;
    hpiPositionModel.beginResetModel();
    for (int number : coilNumbers) {
        HpiPositionEntry entry;
        entry.number = static_cast<uint32_t>(number);
        if (const auto it = stored.find(number); it != stored.end()) {
            entry.position = it->second;
            entry.enabled = true;
        }
        positionEntries.append(std::move(entry));
    }
    std::stable_sort(positionEntries.begin(), positionEntries.end(),
                     [](const HpiPositionEntry& a, const HpiPositionEntry& b) { return a.number < b.number; });
    hpiPositionModel.endResetModel();
}

// Unnamed placements are included with an empty string, since an empty name is no landmark;
// disabled ones are not filtered out either.
std::map<int, QString> HpiConfig::customPositionNames() const
{
    std::map<int, QString> names;
    for (const auto& entry : positionEntries) {
        if (!isLandmark(entry.position))
            names.emplace(static_cast<int>(entry.number), QString::fromStdString(entry.position));
    }
    return names;
}
