#!/usr/bin/env bash
# Builds the AddressSanitizer + UBSan tests in their own build folder and runs the
# device layer's FIFF tests and the streaming tests; any report fails the run.
# Usage: run.sh <build folder> [gtest arguments for both test binaries...]
#        run.sh --build-only <build folder>
#        run.sh --only <test binary> <build folder> [gtest arguments...]
# ctest builds the tree in one entry and runs each binary, the FIFF one in
# shards, in entries of their own that wait for it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
programs=(vantrel_fiff_asan_tests vantrel_backend_asan_tests)
jobs_variable=VANTREL_ASAN_JOBS
# One job more than half the cores: its instrumented compiles are the slowest of
# a run and the FIFF shards wait for them, so on a small machine this tree is
# the longest chain; the TSan tree and the other tests share the cores with it.
default_jobs="$(( ($(nproc) + 1) / 2 + 1 ))"
source "$here/../SanitizerRun.sh"
# Qt and liblsl are not instrumented; leaks of their process-lifetime objects are
# not this build's concern. The backend tests run their roads in child processes,
# whose reports fail them through their exit status.
# malloc_context_size: each allocation and release keeps 8 frames of its stack
# (30 by default) for a report's "allocated by" and "freed by": the crash sweeps
# allocate millions of times, and the shallower stacks cut their time by a tenth;
# what is found, and the stack of the access itself, stay the same.
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0 exitcode=66 malloc_context_size=8 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 exitcode=66 ${UBSAN_OPTIONS:-}"
status=0
for program in "${programs[@]}"; do
  "$here/../with-temp-home.sh" "$build/$program" "$@" || status=$?
done
exit "$status"
