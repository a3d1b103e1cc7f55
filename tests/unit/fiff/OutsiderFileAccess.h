#pragma once
// File access as a colleague's process has it: neither the files' owner nor
// root. Root passes every permission, so a folder others may write to but not
// list can be shown only as another user.

#include <filesystem>
#include <initializer_list>

#include <sys/fsuid.h>
#include <unistd.h>

namespace testsupport {

// While it lives, the calling thread (and the threads it starts) opens files
// as the user "nobody"; a process that is not root is such a user already.
class OutsiderFileAccess
{
public:
    OutsiderFileAccess()
    {
        if (geteuid() != 0)
            return;
        switched = true;
        setfsgid(kNobody);
        setfsuid(kNobody);
        taken = setfsuid(kNobody) == static_cast<int>(kNobody); // answers the id in force
    }
    ~OutsiderFileAccess()
    {
        if (switched) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    bool ok() const { return taken; }
    OutsiderFileAccess(const OutsiderFileAccess&) = delete;
    OutsiderFileAccess& operator=(const OutsiderFileAccess&) = delete;

    static constexpr const char* kSkipReason =
        "this root process cannot take another user's file access, and root lists every folder";

private:
    static constexpr uid_t kNobody = 65534;
    bool switched = false;
    bool taken = true;
};

// Folders of a shared study: everyone may list, write to and pass through them.
inline void openToEveryone(std::initializer_list<std::filesystem::path> paths)
{
    for (const auto& p : paths)
        std::filesystem::permissions(p, std::filesystem::perms::all);
}

// A folder everyone may write to and pass through, but no one may list.
inline void makeUnlistable(const std::filesystem::path& folder)
{
    using std::filesystem::perms;
    std::filesystem::permissions(folder, perms::owner_write | perms::owner_exec | perms::group_write
            | perms::group_exec | perms::others_write | perms::others_exec);
}

} // namespace testsupport
