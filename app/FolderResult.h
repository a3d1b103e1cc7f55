#pragma once

#include <string>
#include <utility>

namespace vantrel::paths {

// What a folder helper gives back: the folder, or why it cannot be used. It never
// throws, is [[nodiscard]] and does not convert to text, so every caller has to ask
// ok() and decide what a failure means for it (refuse, or go on and let the later
// file operations report their own errors) before it touches the folder.
class [[nodiscard]] FolderResult
{
public:
    static FolderResult ready(std::string path) { return FolderResult(std::move(path), {}); }
    // error names the folder and the reason; it must not be empty.
    static FolderResult failed(std::string path, std::string error)
    {
        return FolderResult(std::move(path), std::move(error));
    }

    bool ok() const noexcept { return m_error.empty(); }

    // The folder's path. A failed result still names it, for a caller that reports
    // error() and goes on.
    const std::string& path() const noexcept { return m_path; }

    // Why the folder cannot be used, e.g. "Cannot create folder /a/b/: Not a
    // directory"; empty when ok().
    const std::string& error() const noexcept { return m_error; }

private:
    FolderResult(std::string path, std::string error)
        : m_path(std::move(path))
        , m_error(std::move(error))
    {
    }

    std::string m_path;
    std::string m_error;
};

} // namespace vantrel::paths
