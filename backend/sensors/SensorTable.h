#pragma once

// The sensors as the device last reported them, the operator's selection over
// them and the sensors the device holds disabled. Everything else reads them
// here; the selection changes only through the named operations, and reaches
// the indicators and the 3-D view when published.

#include "backend/sensors/SensorSelection.h"

#include <vantrel/SensorRecords.h>

#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

class Sensor3DModel;
struct SystemBackendTestAccess;

namespace sensors {

using SensorEntries = std::map<uint32_t, Vantrel::SensorConfigEntry>;

class SensorTable : public QObject, public SensorSelection {
    Q_OBJECT

public:
    explicit SensorTable(Sensor3DModel& view);

    // ---- reads ----
    const SensorEntries& entries() const { return table; }
    bool empty() const { return table.empty(); }
    bool contains(int sensorNum) const { return table.count(static_cast<uint32_t>(sensorNum)) > 0; }
    // Null for a sensor the device has not reported.
    const Vantrel::SensorConfigEntry* entry(int sensorNum) const;
    const std::set<int>& selected() const override { return selection; }
    bool isSelected(int sensorNum) const { return selection.count(sensorNum) > 0; }
    bool isDisabled(int sensorNum) const { return disabled.count(sensorNum) > 0; }
    // Ascending.
    std::vector<int> selectedList() const { return {selection.begin(), selection.end()}; }
    QList<int> selectedQList() const { return QList<int>(selection.begin(), selection.end()); }
    // The selected sensor numbers, ascending, as decimal texts.
    QStringList selectionTexts() const;
    bool anySelected(const std::function<bool(int)>& test) const;
    bool allSelected(const std::function<bool(int)>& test) const;

    // ---- the device's report ----
    void replaceEntries(SensorEntries fresh) { table = std::move(fresh); }
    // Only the reported sensors; selection and disabled marks stay.
    void forgetEntries() { table.clear(); }
    void forgetSensor(int sensorNum) { table.erase(static_cast<uint32_t>(sensorNum)); }
    // True when the mark changed.
    bool markDisabled(int sensorNum, bool disable);
    // Everything, at the end of a session.
    void clear();

    // ---- selection (published only by publishSelection) ----
    // Adds a known sensor, a disabled one only when asked; logged.
    void select(int sensorNum, bool includeDisabled);
    // Removes a selected sensor, logged, or adds it as select does.
    void toggle(int sensorNum);
    void deselect(int sensorNum) { selection.erase(sensorNum); }
    // Removes, in ascending order, the selected sensors the test takes.
    void deselectIf(const std::function<bool(int)>& test);
    void addToSelection(const std::set<int>& sensorNums) { selection.insert(sensorNums.begin(), sensorNums.end()); }
    void replaceSelection(std::set<int> sensorNums) { selection = std::move(sensorNums); }
    void clearSelection() { selection.clear(); }
    // A known sensor that is not disabled.
    bool selectable(int sensorNum) const override;
    // Replaces the selection and publishes it.
    void setSelection(std::set<int> sensorNums) override;

    // ---- selection commands (published) ----
    void selectOnly(int sensorNum);
    // The select-all variants: every enabled sensor whose status they take.
    void selectAll();
    void selectAllOff();
    void selectAllError();
    void selectAllRunning();
    void selectAllRestarted();
    void selectAllInitialized();
    void deselectAll();
    void deselectErrorSensors();

    // Tells every known sensor's selection to the indicators and the 3-D view,
    // then that the selection changed.
    void publishSelection();

    // The sensor number of chassis c, slot s, position p of the indicators; 0
    // when the library classifies the sensor stream type as none of the known kinds.
    static int sensorNumberAt(int c, int s, int p);

Q_SIGNALS:
    void sensorSelected(int sensorNum, bool selected);
    void selectionsChanged();

private:
    friend struct ::SystemBackendTestAccess;

    void selectAllWithStatus(const char* logText, bool (*takes)(int statusCode));

    Sensor3DModel& view;
    SensorEntries table;
    std::set<int> selection;
    std::set<int> disabled;
};

} // namespace sensors
