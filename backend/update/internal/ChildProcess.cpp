#include "backend/update/internal/ChildProcess.h"

#include <QProcess>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

void inheritNoDescriptors(QProcess& process)
{
    process.setChildProcessModifier([] {
        // The raw system call: async-signal-safe, no allocation, no locks.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    });
}

void inheritNoDescriptorsAndEndWithStarter(QProcess& process, int input, int kept)
{
    const pid_t starter = ::getpid();
    process.setChildProcessModifier([starter, input, kept] {
        // The copy on 0 is not close-on-exec; the original goes with the rest.
        if (input >= 0)
            ::dup2(input, STDIN_FILENO);
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        if (kept > STDERR_FILENO)
            ::fcntl(kept, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The starter may have gone before the request took hold.
        if (::getppid() != starter)
            ::_exit(127);
    });
}
