#pragma once
// The names of a copy's parts in their folder, and of the hidden files the copy
// keeps beside them while they are its own (a part being written, an earlier
// copy's part set aside): the atomic write's temporary names of the hidden
// name "." + part, so that its clean-up serves the copy too.

#include <QString>

#include <string>
#include <string_view>

namespace FIFFLIB::detail {

class CopyPartNames {
public:
    CopyPartNames() = default;
    // The names of the copy saved as `fileName` (one path component).
    explicit CopyPartNames(const QString& fileName);

    // "run_filt.fif" for the first part (0), "run_filt-<index>.fif" after it;
    // a name not ending in ".fif" takes the index before its last dot.
    std::string part(int index) const;
    // The name whose temporaries (filesafe::newTemporaryName) are the hidden files of part `index`.
    std::string hidden(int index) const { return "." + part(index); }
    // Whether `entry` is a hidden file of any part of the copy, whatever its index.
    bool isHiddenFile(std::string_view entry) const;

private:
    std::string stem_;      // before the index: "run_filt"
    std::string extension_; // after it: ".fif"
};

} // namespace FIFFLIB::detail
