#pragma once
// A folder the operator chose, opened once by the application and held by its
// descriptor. The device library works beneath it by relative names and never
// resolves its path again: a link planted beneath it cannot send a recording
// elsewhere.

#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

namespace Vantrel {

class HeldFolder {
public:
    // Takes `fd`, a folder open for reading; `shownPath` is how the operator
    // knows it, for messages only.
    HeldFolder(int fd, std::string shownPath) : fd_(fd), shownPath_(std::move(shownPath)) {}
    ~HeldFolder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int fd() const { return fd_; }
    const std::string& shownPath() const { return shownPath_; }

private:
    int fd_ = -1;
    std::string shownPath_;
};

using SharedHeldFolder = std::shared_ptr<const HeldFolder>;

} // namespace Vantrel
