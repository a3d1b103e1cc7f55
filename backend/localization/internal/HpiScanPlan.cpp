/*
 * Turns HPI settings and request arguments into verdicts, names and request values without
 * touching a device or keeping state. The backend calls these functions before a scan starts and
 * for the plain scan's file name, and does the logging and signalling itself.
 */
#include "backend/localization/internal/HpiScanPlan.h"

#include "app/HpiConfig.h"
#include "backend/recording/RecordingRequest.h"

#include <algorithm>

namespace sensors {

bool hpiConfigured(const HpiConfig& config)
{
    const auto coils = config.hpiConfigList();
    const auto placements = config.hpiPositionList();
    return std::any_of(coils.cbegin(), coils.cend(), [](const HpiConfigEntry& e) { return e.enabled; })
        && std::any_of(placements.cbegin(), placements.cend(), [](const HpiPositionEntry& e) { return e.enabled; });
}

bool hpiAllowed(const HpiConfig& config)
{
    return config.hasValidCoilConfig() && config.anyPositionEnabled();
}

// The time runs from year to second on a 24-hour clock, so names sorted as text are also in order
// of time.
QString hpiScanFileName(const QDateTime& localTime)
{
    return localTime.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral("_hpi");
}

BidsHpiRequest bidsHpiRequestFrom(const QVariantMap& args)
{
    BidsHpiRequest request;
    request.datasetRoot = args.value(QStringLiteral("datasetRoot")).toString();
    request.subject = args.value(QStringLiteral("subject")).toString();
    request.session = args.value(QStringLiteral("session")).toString();
    // Without the key the struct's default of 2 stays; a plain toInt would turn the missing value
    // into 0.
    if (args.contains(QStringLiteral("runPadWidth")))
        request.runPadWidth = args.value(QStringLiteral("runPadWidth")).toInt();
    request.study = args.value(QStringLiteral("study")).toString();
    return request;
}

bool hasValidBidsLabels(const BidsHpiRequest& request)
{
    return recording::isBidsLabel(request.subject) && (request.session.isEmpty() || recording::isBidsLabel(request.session));
}

// Adds only the HPI wording; the comparison itself is shared with recordings.
std::optional<QString> hpiDiskShortage(const QString& directory, uint64_t needed, const DiskUsage& usage)
{
    return recording::diskShortage(directory, needed, usage, QStringLiteral("Not enough disk space to start HPI recording"));
}

} // namespace sensors
