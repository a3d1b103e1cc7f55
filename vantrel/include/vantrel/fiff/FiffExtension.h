#pragma once

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace FIFFLIB {

// What this system records beyond standard FIFF: per channel its stream type,
// sensor and helmet location; per sensor its serial and compensation fields; the
// helmet and the recording request. Stored as one JSON text in the measurement
// info; other readers ignore it.
struct FiffChannelExtra {
    int streamType = -1;
    int sensorNum = -1;
    QString location; // helmet location name, empty when not localised
};

struct FiffSensorExtra {
    std::optional<QString> serial;
    QString location;
    std::optional<std::array<float, 3>> fields; // bx, by, bz
};

struct FiffExtension {
    static constexpr int kFormatVersion = 1;

    bool present = false;
    int formatVersion = kFormatVersion;
    QList<FiffChannelExtra> channels;        // one per channel, in file order
    std::map<int, FiffSensorExtra> sensors;  // by sensor number
    QString helmetType;
    QString helmetVersion;
    QString helmetSerial;
    QString source;
    QString guiMetadata;
    bool hpiValid = false;
    bool useSensorsAsDigPoints = false;
    bool operatorInitiated = false;
    uint32_t lengthSec = 0;
    uint32_t epochCount = 0;
};

} // namespace FIFFLIB
