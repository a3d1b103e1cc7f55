#pragma once

// Hand-off annotations for ThreadSanitizer, active only in the TSan build
// (VANTREL_TSAN). Qt's thread pool and future hand their work and result over
// through locks TSan cannot see; a release before the hand-off and an acquire
// after it on the same address make the ordering visible. Likewise Qt's
// connection list: a direct receiver connected or disconnected on the GUI thread
// takes the hand-off mutex the library holds around each handler call. Outside
// the TSan build all of these vanish.

#ifdef VANTREL_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define VANTREL_TSAN_ACQUIRE(addr) __tsan_acquire(static_cast<void*>(addr))
#define VANTREL_TSAN_RELEASE(addr) __tsan_release(static_cast<void*>(addr))
#include "TsanHandoff.h"
#define VANTREL_TSAN_HANDOFF_LOCK() std::lock_guard vantrelTsanHandoff(Vantrel::tsan::handoffMutex())
#else
#define VANTREL_TSAN_ACQUIRE(addr) ((void)0)
#define VANTREL_TSAN_RELEASE(addr) ((void)0)
#define VANTREL_TSAN_HANDOFF_LOCK() ((void)0)
#endif
