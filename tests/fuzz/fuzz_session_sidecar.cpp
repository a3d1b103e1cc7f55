// libFuzzer entry point over the session sidecar's parse-and-check step. Built only
// by tests/fuzz/run.sh (clang, -fsanitize=fuzzer,address,undefined).
#include "SessionSidecarCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = sidecarcheck::check(sidecarcheck::splitInput(data, size));
    if (!broken.empty()) {
        std::fprintf(stderr, "session sidecar property broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
