#pragma once

// The Python references the benchmarks print their figures beside: a script of
// bench/reference/ run with the project's virtual environment, answering JSON.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace bench {

// Missing where the virtual environment is not set up: the reference is then skipped.
inline std::filesystem::path referencePython()
{
    return std::filesystem::path(VANTREL_SOURCE_DIR) / ".venv" / "bin" / "python";
}

inline std::filesystem::path referenceScript(const std::string& name)
{
    return std::filesystem::path(VANTREL_SOURCE_DIR) / "bench" / "reference" / name;
}

// Runs the command line and parses what it prints; null when that is no JSON.
inline nlohmann::json jsonPrintedBy(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    try {
        return nlohmann::json::parse(output);
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

} // namespace bench
