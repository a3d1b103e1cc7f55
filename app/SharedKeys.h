#pragma once

// Logger names and the top-level JSON keys of the configuration files, shared by
// every source file that logs or reads and writes those files. Plain constants,
// built at load time, never changed.

namespace vantrel {

namespace loggers {
inline constexpr const char* kGuiBackend = "GUIBackend";   // start-up, backend, configuration
inline constexpr const char* kEventLog = "EventLog";       // mirror of the operator's event log
inline constexpr const char* kLslStreamer = "LslStreamer"; // kept by the LSL streamer itself
} // namespace loggers

// Keys of the application settings file "vantrel-gui.json".
namespace settingsKeys {
inline constexpr const char* kLastVersion = "last_version";
inline constexpr const char* kDataVis = "data_vis";
inline constexpr const char* kDataTypeScaling = "data_type_scaling";
inline constexpr const char* kVertMajorGridSpacing = "vert_major_grid_spacing";
inline constexpr const char* kVertChannelSpacing = "vert_channel_spacing";
inline constexpr const char* kFilters = "filters";
inline constexpr const char* kLineFreq = "line_freq";
inline constexpr const char* kRecording = "recording";
inline constexpr const char* kRecordingDir = "recording_dir";
inline constexpr const char* kBidsRecordingDir = "bids_recording_dir";
inline constexpr const char* kRecorderBidsMode = "recorder_bids_mode";
inline constexpr const char* kDiskSpaceMonitorThresh = "disk_space_monitor_thresh";
inline constexpr const char* kDiskSpaceMonitorOnStartEnable = "disk_space_monitor_on_start_enable";
inline constexpr const char* kDiskSpaceMonitorOnRecordingEnable = "disk_space_monitor_on_recording_enable";
inline constexpr const char* kWarnOnMissingLocalizationDisable = "warn_on_missing_localization_disable";
inline constexpr const char* kAppearance = "appearance";
inline constexpr const char* kColorblindMode = "colorblind_mode";
inline constexpr const char* kColorblindPalette = "colorblind_palette";
inline constexpr const char* kFeatures = "features";
} // namespace settingsKeys

// Top-level keys of the per-system configuration file (one file per system).
namespace systemKeys {
inline constexpr const char* kChassis = "chassis";
inline constexpr const char* kHpi = "hpi";
inline constexpr const char* kHpiScanFrequency = "hpi_scan_frequency";
inline constexpr const char* kHpiPositions = "hpi_positions";
inline constexpr const char* kSensorsAsDigPoints = "sensors_as_dig_points";
inline constexpr const char* kTriggers = "triggers";
inline constexpr const char* kAnalog = "analog";
inline constexpr const char* kDigital = "digital";
} // namespace systemKeys

// Top-level keys of the filter-set file "filters.json".
namespace filterSetKeys {
inline constexpr const char* kName = "name";
inline constexpr const char* kFilters = "filters";
inline constexpr const char* kConfigs = "configs";
} // namespace filterSetKeys

} // namespace vantrel
