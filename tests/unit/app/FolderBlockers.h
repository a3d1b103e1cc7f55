#pragma once

// Things that stand in the way of one of the application's folders, and the check
// that a report names the folder and the reason.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

enum class Blocker {
    PlainFile,        // a plain file where the folder belongs
    LoopedParent,     // the parent is a link to itself: it cannot be examined, not even by root
    UnreadableParent, // the parent has no permissions at all (root passes it, so not run as root)
};

inline const char* blockerName(Blocker blocker)
{
    switch (blocker) {
    case Blocker::PlainFile:
        return "plain file in the way";
    case Blocker::LoopedParent:
        return "parent that cannot be examined";
    case Blocker::UnreadableParent:
        return "unreadable parent";
    }
    return "?";
}

// The blockers this process can show.
inline std::vector<Blocker> blockers()
{
    std::vector<Blocker> all{Blocker::PlainFile, Blocker::LoopedParent};
    if (geteuid() != 0)
        all.push_back(Blocker::UnreadableParent);
    return all;
}

// The reason the system gives for each blocker.
inline std::string blockerReason(Blocker blocker)
{
    switch (blocker) {
    case Blocker::PlainFile:
        return std::generic_category().message(ENOTDIR);
    case Blocker::LoopedParent:
        return std::generic_category().message(ELOOP);
    case Blocker::UnreadableParent:
        return std::generic_category().message(EACCES);
    }
    return {};
}

// Puts the blocker in the way of the folder dir (ending in "/") for the life of the
// object; an unreadable parent is made readable again so that it can be removed.
class FolderBlock
{
public:
    FolderBlock(const std::string& dir, Blocker kind)
        : blocker(kind)
    {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(dir).parent_path(); // the folder without its final "/"
        parent = folder.parent_path();
        switch (kind) {
        case Blocker::PlainFile:
            fs::create_directories(parent);
            std::ofstream(folder) << "not a folder";
            break;
        case Blocker::LoopedParent:
            fs::create_directories(parent.parent_path());
            fs::create_symlink(parent.filename(), parent);
            break;
        case Blocker::UnreadableParent:
            fs::create_directories(parent);
            fs::permissions(parent, fs::perms::none);
            break;
        }
    }
    ~FolderBlock()
    {
        if (blocker == Blocker::UnreadableParent)
            std::filesystem::permissions(parent, std::filesystem::perms::owner_all);
    }
    FolderBlock(const FolderBlock&) = delete;
    FolderBlock& operator=(const FolderBlock&) = delete;

private:
    Blocker blocker;
    std::filesystem::path parent;
};

// Whether text reports the folder dir (or its parent, when that stopped it) as unusable,
// with the blocker's reason: "Cannot create folder <path>: <reason>" or "Cannot
// examine folder <path>: <reason>" at its end.
inline ::testing::AssertionResult reportsFolder(const std::string& text, const std::string& dir, Blocker blocker)
{
    static const std::regex report(R"(Cannot (create|examine) folder (/.*/): (.+)$)");
    std::smatch match;
    if (!std::regex_search(text, match, report))
        return ::testing::AssertionFailure() << "no folder report in \"" << text << "\"";
    const std::string named = match[2];
    const std::string parent = std::filesystem::path(dir).parent_path().parent_path().string() + "/";
    if (named != dir && named != parent)
        return ::testing::AssertionFailure() << "\"" << text << "\" names " << named << ", not " << dir
                                             << " or its parent";
    if (match[3] != blockerReason(blocker))
        return ::testing::AssertionFailure() << "\"" << text << "\" gives the reason \"" << match[3]
                                             << "\", not \"" << blockerReason(blocker) << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
