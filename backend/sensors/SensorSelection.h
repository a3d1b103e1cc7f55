#pragma once

// The sensor selection as the helmet regions change it. SensorTable holds it.

#include <set>

namespace sensors {

class SensorSelection {
public:
    // A known sensor that is not disabled: the only kind a region selects.
    virtual bool selectable(int sensorNum) const = 0;
    virtual const std::set<int>& selected() const = 0;
    // Replaces the selection and tells the views.
    virtual void setSelection(std::set<int> sensorNums) = 0;

protected:
    ~SensorSelection() = default;
};

} // namespace sensors
