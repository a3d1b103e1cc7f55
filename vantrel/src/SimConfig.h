#pragma once

#include "vantrel/Export.h"
#include "vantrel/GeoParser.h"
#include "vantrel/SystemConfig.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Vantrel::Sim {

struct SensorSpec {
    uint32_t id = 0;
    int initial = 1;
    int axisMode = 2;
    int operatingMode = 0;
};

struct SlotSpec {
    int card = 0; // CardType
    uint64_t serial = 0;
    int status = 1;
    VersionInfo version{1, 0, 0, false};
    VersionInfo available{1, 0, 0, false};
    std::optional<HelmetInfo> helmet;
    std::optional<uint64_t> breakoutBoard;
    std::vector<SensorSpec> sensors; // sensor cards: one per port
};

struct ChassisSpec {
    uint64_t serial = 0;
    std::string version = "vantrel-sim";
    bool databaseReadOnly = false;
    std::vector<SlotSpec> slots;
};

// A coil driven with a steady tone from the start, independent of HPI scans
// (simulation only: gives the spectra fixed tones to look for).
struct SteadyHpiTone {
    int coil = 0;              // the coil whose current streams carry it
    double frequency = 0.0;    // Hz
    double amplitudeMa = 1.0;
    std::string placement;     // head placement, as for HeadPosition
};

// Magnitudes of the signal model (SI units).
struct SignalSpec {
    double whiteNoise = 15e-15;      // T/sqrt(Hz)
    double pinkCorner = 2.0;         // Hz where 1/f noise equals the white level
    double lineAmplitude = 2e-12;    // T
    double lineThirdHarmonic = 0.3;  // relative
    double homogeneousRms = 100e-12; // T
    double gradient = 0.0;           // T/m, second-order part of the background
    double uncompensatedOffset = 3e-9; // T, typical static field before compensation
    bool stimulus = true;
    double stimInterval = 1.0;       // s
    double stimJitter = 0.2;         // s
    double stimWidthMs = 50.0;
    std::vector<uint32_t> diWords{1};
    double aiVolts = 5.0;
    double evokedMoment = 20e-9;     // A m
    double evokedLatency = 0.1;      // s
    double hpiFieldPerMa = 1.5e-12;  // T at 5 cm per mA
    std::vector<SteadyHpiTone> hpiTones;
    double positionJitter = 0.0005;  // m
    double directionJitterDeg = 0.5;
    double localizationErrorM = 0.001;
    double localizationErrorDeg = 1.0;
    double initFailureRate = 0.0;
};

// Nominal durations in seconds, divided by the speed factor.
struct DurationSpec {
    double discovery = 0.2;
    double connect = 0.5;
    double restartStarting = 0.2;
    double restartStarted = 4.0;
    double stop = 0.5;
    double initStart = 0.2;
    double initReady = 12.0;
    double modeLeave = 0.2;
    double modeApply = 1.0;
    double streams = 0.05;
    double localizationStart = 0.2;
    double localizationScan = 60.0;
    double hpiReady = 1.0;
    double hpiExtra = 1.0;
    double rebootDisconnect = 0.5;
    double rebootDown = 20.0;
    double rebootStarting = 10.0;
    double update = 30.0;
    double firmwarePerSlot = 10.0;
    double commit = 5.0;
    double diagnostics = 3.0;
};

// A library log line a scripted event sends (its level may lie outside 0-5 on purpose).
struct ScriptedLogLine {
    int level = 2;
    std::string component = "vantrel-system";
    std::string message;
};

struct EventSpec {
    std::string kind;
    double at = 0.0;
    std::string onRequest; // not empty: at_s counts from each call of this operation, not from Start
    double downS = 5.0;
    std::vector<std::string> streams;
    double forS = -1.0; // < 0: for good
    std::string how = "absent";
    int sensor = 0;
    uint32_t code = 0x1f;
    int slot = 0;
    bool added = true;
    std::optional<HelmetInfo> helmet;
    std::string stream;
    std::string name;
    std::string location; // sensor_moved: the helmet location the sensor is plugged into
    int chassis = 0;
    int card = 0;
    uint64_t serial = 0;
    std::vector<ScriptedLogLine> lines; // log_lines
    int threads = 1;                    // log_lines: delivering threads, all at once
};

struct FailureSpec {
    std::string op;
    int times = -1; // < 0: every call
    bool sensorsFail = false;
    bool complete = false;
    std::string message = "Injected failure";
    double diskFullAfterS = -1.0;
    int64_t killedInBuffer = -1; // StartRecording: the process is killed while writing this data buffer
    int64_t killedAtByte = 0;    // once this many bytes of its tag are written
};

struct SystemSpec {
    std::string name;
    std::string address;
    int status = 0;
    bool triAxis = true;
    double sampleRate = 1000.0;
    double blockMs = 10.0;
    double lineFreq = 50.0;
    bool reportConfig = true;
    double powerOnAfterS = -1.0;
    int64_t recordingSplitBytes = 0; // 0: the recorder's own split size
    std::vector<ChassisSpec> chassis;
    std::vector<std::string> streamsOn;
    std::map<int, std::string> plugMap; // sensor number -> location
    std::map<std::string, std::string> alternateNames;
    std::vector<std::string> selfTestFailures;
    SignalSpec signal;
    DurationSpec durations;
    std::vector<EventSpec> events;
    std::vector<FailureSpec> failures;
};

struct SimConfig {
    uint64_t seed = 1;
    double speed = 1.0;
    double discoveryMs = -1.0; // < 0: the nominal duration
    std::string requestLog;
    bool requestLogNumbering = false; // SocketToNumber and NumberToSocket in the request log too
    std::string helmetScanDir;
    std::vector<SystemSpec> systems;
};

struct ConfigResult {
    SimConfig config;
    std::vector<std::string> warnings;
    std::string error; // not empty: the configuration cannot be used
};

// Parses a configuration text; never throws.
VANTREL_API ConfigResult ParseConfig(const std::string& text);
// The embedded default system.
VANTREL_API const std::string& DefaultConfigText();

// Location names the sensors of a system are plugged into (explicit plug map, or
// spread over the helmet's locations).
std::map<int, std::string> EffectivePlugMap(const SystemSpec& spec, const GeoParser& geometry);

} // namespace Vantrel::Sim
