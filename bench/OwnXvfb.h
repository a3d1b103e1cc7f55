// A private X server for the benchmarks that draw real windows.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

constexpr int kAnyDisplay = -1;
constexpr int kNoDisplayNumber = -2;

// The display number VANTREL_XVFB_DISPLAY names (":N" or "N"), kAnyDisplay
// when it is not set, kNoDisplayNumber when it names no number.
inline int requestedXvfbDisplay()
{
    const char* value = std::getenv("VANTREL_XVFB_DISPLAY");
    if (!value || !*value)
        return kAnyDisplay;
    std::string text = value;
    if (text.front() == ':')
        text.erase(0, 1);
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return kNoDisplayNumber;
    return std::stoi(text);
}

// A private Xvfb on the display VANTREL_XVFB_DISPLAY names, or else on the
// first free number, which the server finds itself and tells, once it accepts
// clients, on a pipe (-displayfd): no other run on the machine can take the
// number between a look and the start.
class OwnXvfb {
public:
    bool start()
    {
        const int requested = requestedXvfbDisplay();
        if (requested == kNoDisplayNumber) {
            std::fputs("VANTREL_XVFB_DISPLAY names no display number (\":N\" or \"N\")\n", stderr);
            return false;
        }
        const bool chosen = requested != kAnyDisplay;
        struct stat st {};
        if (chosen && ::stat(("/tmp/.X" + std::to_string(requested) + "-lock").c_str(), &st) == 0) {
            std::fprintf(stderr, "display :%d of VANTREL_XVFB_DISPLAY is in use\n", requested);
            return false;
        }
        int told[2];
        if (::pipe2(told, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> args = {"Xvfb"};
        if (chosen)
            args.push_back(":" + std::to_string(requested));
        for (const char* a : {"-displayfd", "3", "-screen", "0", "1920x1200x24", "+extension", "GLX", "-nolisten",
                              "tcp", "-noreset"})
            args.emplace_back(a);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, told[1], 3);
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(told[1]);
        if (rc != 0) {
            pid = -1;
            ::close(told[0]);
            return false;
        }
        // The number and a newline; nothing (the pipe closed) when it could not start.
        std::string number;
        pollfd said{told[0], POLLIN, 0};
        char c = 0;
        while (::poll(&said, 1, 60 * 1000) == 1 && ::read(told[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(told[0]);
        if (c != '\n' || number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            if (chosen)
                std::fprintf(stderr, "display :%d of VANTREL_XVFB_DISPLAY is in use\n", requested);
            stop();
            return false;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    // Started, and the application's windows sent to it as under X on the bench
    // machine (xcb, no NVIDIA check); says so on stderr when it cannot start.
    bool startForApplication()
    {
        if (!start()) {
            std::fputs("could not start Xvfb\n", stderr);
            return false;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("SKIP_NVIDIA_CHECK", "1", 1);
        return true;
    }

    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    ~OwnXvfb() { stop(); }

private:
    pid_t pid = -1;
};

} // namespace bench
