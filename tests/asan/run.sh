#!/usr/bin/env bash
# Builds libvantrel.so.0 and its FIFF tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder and runs them; any report
# fails the run.
# Usage: run.sh <build folder> [gtest arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?build folder}"
shift
jobs="${VANTREL_ASAN_JOBS:-$(nproc)}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel "$jobs" --target vantrel_asan_tests
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 exitcode=66 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 exitcode=67 ${UBSAN_OPTIONS:-}"
exec "$here/../with-temp-home.sh" "$build/vantrel_asan_tests" "$@"
