#!/usr/bin/env bash
# Builds and runs the AddressSanitizer + UBSan streaming tests in their own build
# folder; any report fails the run.
# Usage: run.sh <build folder> [gtest arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?build folder}"
shift
jobs="${VANTREL_ASAN_JOBS:-$(nproc)}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel "$jobs" --target vantrel_backend_asan_tests
# Qt and liblsl are not instrumented; leaks of their process-lifetime objects are
# not this build's concern. The backend tests run their roads in child processes,
# whose reports fail them through their exit status.
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0 exitcode=66 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 exitcode=66 ${UBSAN_OPTIONS:-}"
exec "$here/../with-temp-home.sh" "$build/vantrel_backend_asan_tests" "$@"
