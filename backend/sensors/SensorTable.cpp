/*
 * Keeps three collections that change independently: the reported entries, the selected numbers
 * and the numbers marked disabled. Operator commands rebuild or trim the selection and end in
 * publishSelection, which walks the reported entries and tells each one's state. Additions made by
 * the commands go through select, which holds the rules for unknown, already selected and disabled
 * sensors. select, toggle, deselectIf and clear publish nothing themselves, so a caller can make
 * several edits and then publish them as one update.
 */
#include "backend/sensors/SensorTable.h"

#include "app/Logging.h"
#include "models/Sensor3DModel.h"

#include <vantrel/StreamID.h>

#include <algorithm>
#include <utility>

namespace sensors {

SensorTable::SensorTable(Sensor3DModel& view)
    : view(view)
{
}

const Vantrel::SensorConfigEntry* SensorTable::entry(int sensorNum) const
{
    // The table is keyed by unsigned numbers, so -1 is looked up as 4294967295 and simply misses
    // unless that number was reported.
    const auto it = table.find(static_cast<uint32_t>(sensorNum));
    return it == table.end() ? nullptr : &it->second;
}

// Reads the flag in the last reported entry, whereas select tests the separate marks kept by
// markDisabled.
bool SensorTable::selectable(int sensorNum) const
{
    const auto* known = entry(sensorNum);
    return known && !known->isDisabled;
}

// The set is taken as given, without the checks in select, so unknown or disabled numbers in it
// stay selected.
void SensorTable::setSelection(std::set<int> sensorNums)
{
    replaceSelection(std::move(sensorNums));
    publishSelection();
}

QStringList SensorTable::selectionTexts() const
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(selection.size()));
    for (int sensorNum : selection)
        texts.append(QString::number(sensorNum));
    return texts;
}

bool SensorTable::anySelected(const std::function<bool(int)>& test) const
{
    return std::any_of(selection.begin(), selection.end(), test);
}

bool SensorTable::allSelected(const std::function<bool(int)>& test) const
{
    return std::all_of(selection.begin(), selection.end(), test);
}

// Changes only the mark: a sensor that is selected when it is disabled stays selected, and its
// reported entry keeps its own flag.
bool SensorTable::markDisabled(int sensorNum, bool disable)
{
    if (isDisabled(sensorNum) == disable)
        return false;
    if (disable)
        disabled.insert(sensorNum);
    else
        disabled.erase(sensorNum);
    return true;
}

// publishSelection loops over the table, so after this call it would reach no single sensor and
// emit only selectionsChanged.
void SensorTable::clear()
{
    table.clear();
    selection.clear();
    disabled.clear();
}

void SensorTable::select(int sensorNum, bool includeDisabled)
{
    if (!contains(sensorNum))
        return;
    if (isSelected(sensorNum))
        return;
    if (!includeDisabled && isDisabled(sensorNum))
        return;
    vantrel::log::get("GUIBackend")->info("Select sensor: {}", sensorNum);
    selection.insert(sensorNum);
}

void SensorTable::toggle(int sensorNum)
{
    if (isSelected(sensorNum)) {
        vantrel::log::get("GUIBackend")->info("Deselect sensor: {}", sensorNum);
        selection.erase(sensorNum);
    } else {
        select(sensorNum, true);
    }
}

void SensorTable::deselectIf(const std::function<bool(int)>& test)
{
    for (auto it = selection.begin(); it != selection.end();) {
        // erase returns the next valid position; advancing the erased iterator instead would be
        // undefined.
        if (test(*it))
            it = selection.erase(it);
        else
            ++it;
    }
}

void SensorTable::selectOnly(int sensorNum)
{
    selection.clear();
    // An unknown number is ignored by select, which leaves the selection empty, and that empty
    // selection is still published.
    select(sensorNum, true);
    publishSelection();
}

// takes is a plain function pointer, so the lambdas passed here cannot capture anything.
void SensorTable::selectAllWithStatus(const char* logText, bool (*takes)(int statusCode))
{
    vantrel::log::get("GUIBackend")->info("{}", logText);
    selection.clear();
    for (const auto& [number, entry] : table)
        if (takes(entry.statusCode))
            select(static_cast<int>(number), false);
    publishSelection();
}

void SensorTable::selectAll()
{
    selectAllWithStatus("Select all sensors", [](int) { return true; });
}

void SensorTable::selectAllOff()
{
    selectAllWithStatus("Select all off sensors", [](int status) { return status == 1; });
}

void SensorTable::selectAllError()
{
    selectAllWithStatus("Select all error sensors", [](int status) { return status == 6; });
}

void SensorTable::selectAllRunning()
{
    // The range 2 to 6 is the union of restarted (2, 3), initialized (4, 5) and error (6), so
    // sensors in error are selected too.
    selectAllWithStatus("Select all running sensors", [](int status) { return status >= 2 && status <= 6; });
}

void SensorTable::selectAllRestarted()
{
    selectAllWithStatus("Select all restarted sensors", [](int status) { return status == 2 || status == 3; });
}

void SensorTable::selectAllInitialized()
{
    selectAllWithStatus("Select all initialized sensors", [](int status) { return status == 4 || status == 5; });
}

void SensorTable::deselectAll()
{
    vantrel::log::get("GUIBackend")->info("Deselect all sensors");
    selection.clear();
    publishSelection();
}

void SensorTable::deselectErrorSensors()
{
    auto log = vantrel::log::get("GUIBackend");
    deselectIf([this, &log](int sensorNum) {
        const Vantrel::SensorConfigEntry* reported = entry(sensorNum);
        // A selected number without a reported entry has no status to judge and stays selected.
        if (!reported || reported->statusCode != 6)
            return false;
        log->info("Deselect {} due to error state", sensorNum);
        return true;
    });
    publishSelection();
}

void SensorTable::publishSelection()
{
    // Unselected sensors are told as well, since this is how an indicator learns that its sensor
    // was deselected.
    for (const auto& [number, entry] : table) {
        const int sensorNum = static_cast<int>(number);
        const bool selected = isSelected(sensorNum);
        Q_EMIT sensorSelected(sensorNum, selected);
        view.setSensorSelected(sensorNum, selected);
    }
    Q_EMIT selectionsChanged();
}

int SensorTable::sensorNumberAt(int c, int s, int p)
{
    constexpr uint32_t type = Vantrel::StreamIDBase::kBz;
    int socketsPerSlot = 0;
    if (Vantrel::StreamIDBase::IsZFSChannel(type))
        socketsPerSlot = 4;
    else if (Vantrel::StreamIDBase::IsHPIChannel(type))
        socketsPerSlot = 6;
    else if (Vantrel::StreamIDBase::IsDigitalChannel(type))
        socketsPerSlot = 1;
    else if (Vantrel::StreamIDBase::IsAnalogChannel(type))
        socketsPerSlot = 4;
    else if (Vantrel::StreamIDBase::IsHelmetChannel(type))
        socketsPerSlot = 1;
    // Sensor numbers start at 1 and a chassis has 16 slots: with 4 sockets per slot, c=1, s=2, p=3
    // gives 64 + 8 + 3 + 1 = 76.
    return socketsPerSlot == 0 ? 0 : 16 * socketsPerSlot * c + socketsPerSlot * s + p + 1;
}

} // namespace sensors
