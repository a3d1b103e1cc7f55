/*
 * Holds an environment variable at a value for the lifetime of an object, whose destructor puts
 * the earlier state back.
 */
#pragma once
// VANTREL_FIFF_HUGE_PAGES set (or unset) for one scope, as before after it.

#include <cstdlib>
#include <optional>
#include <string>

namespace fifftest {

class HugePagesSetting {
public:
    explicit HugePagesSetting(const char* value)
    {
        // Copied, because setenv may invalidate the string getenv points to.
        if (const char* before = std::getenv(kName))
            before_ = before;
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    ~HugePagesSetting()
    {
        // An empty earlier value is restored as empty, not unset.
        if (before_)
            setenv(kName, before_->c_str(), 1);
        else
            unsetenv(kName);
    }
    HugePagesSetting(const HugePagesSetting&) = delete;
    HugePagesSetting& operator=(const HugePagesSetting&) = delete;

private:
    static constexpr const char* kName = "VANTREL_FIFF_HUGE_PAGES";
    std::optional<std::string> before_;
};

} // namespace fifftest
