#pragma once
// Helpers of the file-safety tests: a temporary folder without Qt, small file
// steps, a snapshot of a folder tree to show that nothing in it changed, and a
// run of one test as a second, unprivileged user.

#include "filesafe/Walk.h"

#include "../../../filesafe/src/FileSafetyInternals.h" // the walk and its test hook

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filesafetest {

// Every walk of a test one component at a time while it lives, as where the
// kernel has no openat2.
class PerComponentWalk {
public:
    explicit PerComponentWalk(bool on) { filesafe::forcePerComponentWalk(on); }
    ~PerComponentWalk() { filesafe::forcePerComponentWalk(false); }
    PerComponentWalk(const PerComponentWalk&) = delete;
    PerComponentWalk& operator=(const PerComponentWalk&) = delete;
};

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "filesafe-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str(const std::string& name = {}) const { return name.empty() ? path_.string() : (path_ / name).string(); }

private:
    fs::path path_;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeFile(const fs::path& path, const std::string& content, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

inline int modeOf(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

inline ino_t inodeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every entry beneath a folder (links not followed) with its type, mode and,
// for files and links, content or target: equal snapshots, nothing changed. (A
// name of a file removed elsewhere lowers only its link count, left out.)
inline std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st {};
        ::lstat(p.c_str(), &st);
        std::string what = std::to_string(st.st_mode) + ":";
        if (S_ISREG(st.st_mode))
            what += readFile(p);
        else if (S_ISLNK(st.st_mode))
            what += fs::read_symlink(p, ec).string();
        entries[fs::relative(p, root).string()] = what;
    }
    return entries;
}

// What a colleague who can write a chosen folder plants at a name in it, each
// leading outside it to `outside`, which holds the operator's private "secret"
// and "private/t" (what "a/b/t" names when a link at a folder's name leads to
// "private"); `atFolder` when a folder's place is taken.
struct Plant {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& outside, bool atFolder)> make;
};

inline const Plant kPlants[] = {
    {"link_to_folder",
     [](const fs::path& at, const fs::path& outside, bool atFolder) {
         fs::create_directory_symlink(atFolder ? outside / "private" : outside, at);
     }},
    {"link_to_file",
     [](const fs::path& at, const fs::path& outside, bool) { fs::create_symlink(outside / "secret", at); }},
    {"dangling_link",
     [](const fs::path& at, const fs::path& outside, bool) { fs::create_symlink(outside / "made", at); }},
    {"fifo", [](const fs::path& at, const fs::path&, bool) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
    {"hard_link",
     [](const fs::path& at, const fs::path& outside, bool) { fs::create_hard_link(outside / "secret", at); }},
};

// The environment variable that tells a test it runs as the second user, with
// the folder it works in as its value.
inline constexpr const char* kSecondUserDir = "FILESAFE_SECOND_USER_DIR";
inline constexpr uid_t kSecondUser = 65534;

// Where a test runs as the second user: the folder its first half prepared.
inline const char* secondUserDir()
{
    return std::getenv(kSecondUserDir);
}

// Runs the current test again in a process of the second user ("nobody"),
// which sees `dir` in kSecondUserDir (it must be able to reach it); true when
// that run passed. Skips the
// calling test when this process cannot start one (not root, no setpriv).
inline ::testing::AssertionResult runAsSecondUser(const std::string& dir)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const std::string command = std::string(kSecondUserDir) + "='" + dir
        + "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + fs::read_symlink("/proc/self/exe").string()
        + "' --gtest_filter='" + filter + "' > '" + dir + "/.second-user.log' 2>&1";
    const int status = std::system(command.c_str());
    if (status == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the second user's run failed (" << status << "):\n"
                                         << readFile(fs::path(dir) / ".second-user.log");
}

inline bool canRunAsSecondUser()
{
    return ::geteuid() == 0 && std::system("command -v setpriv > /dev/null 2>&1") == 0;
}

} // namespace filesafetest
