// A private X server for the benchmarks that draw real windows.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <random>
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

// A private Xvfb on the display VANTREL_XVFB_DISPLAY names, or else on a free
// number away from the ones xvfb-run -a takes.
class OwnXvfb {
public:
    bool start()
    {
        const int requested = requestedXvfbDisplay();
        if (requested == kNoDisplayNumber) {
            std::fputs("VANTREL_XVFB_DISPLAY names no display number (\":N\" or \"N\")\n", stderr);
            return false;
        }
        std::mt19937 rng(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
        const bool chosen = requested != kAnyDisplay;
        for (int attempt = 0; attempt < (chosen ? 1 : 50); ++attempt) {
            const int number = chosen ? requested : 200 + static_cast<int>(rng() % 1800);
            struct stat st {};
            if (::stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &st) == 0) {
                if (chosen)
                    std::fprintf(stderr, "display :%d of VANTREL_XVFB_DISPLAY is in use\n", number);
                continue;
            }
            const std::string display = ":" + std::to_string(number);
            std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1920x1200x24", "+extension", "GLX",
                                             "-nolisten", "tcp", "-noreset"};
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0)
                return false;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            for (int wait = 0; wait < 200; ++wait) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;  // lost the race for this number
                    break;
                }
                if (::stat(socket.c_str(), &st) == 0) {
                    ::usleep(100 * 1000);
                    ::setenv("DISPLAY", display.c_str(), 1);
                    return true;
                }
                ::usleep(100 * 1000);
            }
            stop();
        }
        return false;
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
