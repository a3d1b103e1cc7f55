#pragma once

// ThreadSanitizer build only (VANTREL_TSAN): the process-wide hand-off mutex.
// Qt is not built with TSan and its queued hand-off uses futex locks TSan cannot
// see. The simulated library holds this mutex while it calls a handler
// operation, and the TSan test application takes it before it dispatches each
// event, so an event posted from a handler call happens-before its delivery.

#ifndef VANTREL_TSAN
#error "TsanHandoff.h belongs to the ThreadSanitizer build only"
#endif

#include "vantrel/Export.h"

#include <mutex>

namespace Vantrel::tsan {
VANTREL_API std::mutex& handoffMutex();
}
