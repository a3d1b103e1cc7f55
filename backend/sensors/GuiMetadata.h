#pragma once

// The application's metadata text that recordings, HPI scans and localisation
// scans carry in their files: the sensors' axis mode and the application's
// version. AxisModes makes it.

#include <string>

namespace sensors {

class GuiMetadata {
public:
    virtual std::string guiMetadataJson() const = 0;

protected:
    ~GuiMetadata() = default;
};

} // namespace sensors
