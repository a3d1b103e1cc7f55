#pragma once

namespace Vantrel {

// Status of one sensor; the value equals SensorConfigEntry::statusCode.
enum class SensorStatus : unsigned {
    None = 0,
    Off = 1,
    Starting = 2,
    Started = 3,
    FieldCompensating = 4,
    Ready = 5,
    Error = 6,
};

// Why a session ended without the application asking for it.
enum class ChassisDisconnectReason : unsigned {
    Unknown = 0,
    ConnectionError = 1,
    Reboot = 2,
    PowerOff = 3,
};

// How a recording ended. The library never sends EpochCountReached: the
// application passes it itself when its epoch countdown stops a recording.
enum class RecordingCompleteStatus : unsigned {
    LengthReached = 0,
    Stopped = 1,
    EpochCountReached = 2,
    ChassisLost = 3,
    DiskFull = 4,
    WriteError = 5, // any other write error, or the writer fell behind the data
};

// Card types as SlotInfo::cardType holds them (an int) and the numbering operations take them.
enum class CardType : int {
    None = 0,
    Unknown = 1,
    Sensor = 2,
    HelmetDriver = 3,
    AnalogInput = 4,
    AnalogOutput = 5,
    DigitalInput = 6,
    DigitalOutput = 7,
    Hpi = 8,
    PeripheralDriver = 9,
};

} // namespace Vantrel
