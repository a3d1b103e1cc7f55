#pragma once
// The recording request types of the system interface, under the names the
// recorder uses.

#include "vantrel/Enums.h"
#include "vantrel/RecordingParams.h"

namespace Vantrel::recording {

using Vantrel::BidsEntities;
using Vantrel::RecordingCompleteStatus;
using Vantrel::RecordingParams;

} // namespace Vantrel::recording
