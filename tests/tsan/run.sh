#!/usr/bin/env bash
# Builds libvantrel.so.0, the application's C++ (no QML) and the TSan tests with
# ThreadSanitizer in their own build folder and runs the device layer's tests and
# the backend's; any report fails the run.
# Usage: run.sh <build folder> [gtest arguments for both test binaries...]
#        run.sh --build-only <build folder>
#        run.sh --only <test binary> <build folder> [gtest arguments...]
# ctest builds the tree in one entry and runs each binary in an entry of its own
# that waits for it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
programs=(vantrel_tsan_tests vantrel_backend_tsan_tests)
jobs_variable=VANTREL_TSAN_JOBS
source "$here/../SanitizerRun.sh"
# exitcode: a run with any report fails even when every test passed; the backend
# tests run their roads in child processes, whose reports fail them the same way.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 suppressions=$here/suppressions.txt ${TSAN_OPTIONS:-}"
status=0
for program in "${programs[@]}"; do
  "$here/../with-temp-home.sh" "$build/$program" "$@" || status=$?
done
exit "$status"
