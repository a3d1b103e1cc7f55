/*
 * Turns the flags of a BusyState into the refusal text for an operation, or into nothing when it
 * may go ahead. The checks run in a fixed order, so a localisation hides a recording and a
 * recording hides streaming.
 */
#include "backend/sensors/OperationGuards.h"

namespace sensors {

namespace {

QString refusal(const QString& op, const char* reason)
{
    return QStringLiteral("Unable to ") + op + QStringLiteral(" during ") + QLatin1String(reason);
}

} // namespace

std::optional<QString> busyRefusal(const QString& op, const BusyState& state)
{
    if (state.localizing)
        return refusal(op, "localization");
    if (state.recording)
        return refusal(op, "active recording");
    if (state.lslStreaming)
        return refusal(op, "lsl streaming");
    return std::nullopt;
}

std::optional<QString> streamingRefusal(const QString& op, const BusyState& state)
{
    if (state.lslStreaming)
        return refusal(op, "lsl streaming");
    return std::nullopt;
}

} // namespace sensors
