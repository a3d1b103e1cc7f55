#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder and fuzzes the
# session sidecar's parse-and-check step for a while, starting from the stored
# corpus. New findings are written to the build folder; copy an input that once
# failed into corpus/session_sidecar/ so the unit tests replay it.
# Usage: run.sh <build folder> [seconds, default 60]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?build folder}"
seconds="${2:-60}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: VANTREL_INSTALL_FUZZ=1 bash scripts/install-deps.sh installs it" >&2
  exit 2
fi
if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S "$here" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target fuzz_session_sidecar
mkdir -p "$build/corpus" "$build/findings"
export ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
# The first folder takes new inputs; the stored corpus is only read.
"$build/fuzz_session_sidecar" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -artifact_prefix="$build/findings/" -dict="$here/session_sidecar.dict" \
  "$build/corpus" "$here/corpus/session_sidecar"
