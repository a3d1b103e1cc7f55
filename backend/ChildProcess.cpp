#include "backend/ChildProcess.h"

#include <QProcess>

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

void inheritNoDescriptors(QProcess& process)
{
    process.setChildProcessModifier([] {
        // The raw system call: async-signal-safe, no allocation, no locks.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    });
}
