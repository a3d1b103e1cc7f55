#pragma once

// The pieces of an HPI scan request that need no device: what the HPI settings
// allow, the BIDS arguments and their labels, the plain scan's file name and
// the disk-space verdicts of scans.

#include "backend/recording/DiskUsage.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

class HpiConfig;

namespace sensors {

// Some coil entry enabled and some placement enabled (validity not checked).
bool hpiConfigured(const HpiConfig& config);
// Some valid coil entry and some placement enabled.
bool hpiAllowed(const HpiConfig& config);

// Bytes to ask the device for: an HPI scan is estimated for twice its length.
inline uint32_t hpiEstimateSeconds(uint32_t scanSeconds)
{
    return 2 * scanSeconds;
}

// "yyyyMMdd_hhmmss_hpi".
QString hpiScanFileName(const QDateTime& localTime);

struct BidsHpiRequest {
    QString datasetRoot;
    QString subject;
    QString session;
    int runPadWidth = 2;
    QString study;
};
BidsHpiRequest bidsHpiRequestFrom(const QVariantMap& args);

// Subject a label, session empty or a label.
bool hasValidBidsLabels(const BidsHpiRequest& request);

// The event-log error for a scan that cannot start for lack of space, nothing
// when the space suffices (equal is enough).
std::optional<QString> hpiDiskShortage(const QString& directory, uint64_t needed, const DiskUsage& usage);

} // namespace sensors
