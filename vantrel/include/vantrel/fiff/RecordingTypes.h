#pragma once
// The recording request types of the system interface, under the names the
// recorder uses.

#include "vantrel/Enums.h"
#include "vantrel/RecordingParams.h"

namespace Vantrel::recording {

using Vantrel::BidsEntities;
using Vantrel::RecordingCompleteStatus;
using Vantrel::RecordingParams;

inline constexpr RecordingCompleteStatus RecordingLengthReached = RecordingCompleteStatus::Complete;
inline constexpr RecordingCompleteStatus RecordingStopped = RecordingCompleteStatus::Stopped;
inline constexpr RecordingCompleteStatus RecordingChassisLost = static_cast<RecordingCompleteStatus>(3);
inline constexpr RecordingCompleteStatus RecordingDiskFull = RecordingCompleteStatus::OutOfDiskSpace;
// Other write errors and a writer that fell behind the queue.
inline constexpr RecordingCompleteStatus RecordingWriteError = static_cast<RecordingCompleteStatus>(5);

} // namespace Vantrel::recording
