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

// A private Xvfb on a free display number, away from the ones xvfb-run -a takes.
class OwnXvfb {
public:
    bool start()
    {
        std::mt19937 rng(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int number = 200 + static_cast<int>(rng() % 1800);
            struct stat st {};
            if (::stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &st) == 0)
                continue;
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
