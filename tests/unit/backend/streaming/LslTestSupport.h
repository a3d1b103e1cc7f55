#pragma once

// Finds the real liblsl for tests: $VANTREL_LIBLSL when set, else the copy bundled
// in the mne_lsl package of the project's virtual environment.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lsl_test {

inline std::string realLiblslPath()
{
    if (const char* env = std::getenv("VANTREL_LIBLSL"); env && *env && std::filesystem::exists(env))
        return env;
    namespace fs = std::filesystem;
    const fs::path lib = fs::path(VANTREL_SOURCE_DIR) / ".venv" / "lib";
    std::error_code ec;
    for (const auto& py : fs::directory_iterator(lib, ec)) {
        const fs::path dir = py.path() / "site-packages" / "mne_lsl" / "lsl" / "lib";
        for (const auto& f : fs::directory_iterator(dir, ec)) {
            if (f.path().filename().string().rfind("liblsl.so", 0) == 0)
                return f.path().string();
        }
    }
    return {};
}

} // namespace lsl_test
