#!/usr/bin/env bash
# Installs what is missing, configures and builds Vantrel into build/.
#   build.sh run   only the application (vantrel-gui and what it loads when running)
#   build.sh       everything: the application, the tests and the benchmarks
# CMAKE_BUILD_PARALLEL_LEVEL caps the jobs (default: one per core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
what="${1:-all}"
case "$what" in
  run) deps=run; with_tests=OFF ;;
  all) deps=test; with_tests=ON ;;
  *) echo "usage: $0 [run|all]" >&2; exit 2 ;;
esac
bash "$here/scripts/install-deps.sh" "$deps"
BUILD_DIR="${VANTREL_BUILD_DIR:-$here/build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  extra=()
  # Line tables only: stack traces keep file and line, while the ~30 statically
  # linked test and bench programs shrink several times and link much faster.
  if [ "${VANTREL_LINE_TABLES_ONLY:-0}" = 1 ]; then
    extra+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
  fi
  cmake -S "$here" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${VANTREL_BUILD_TYPE:-RelWithDebInfo}" \
    -DVANTREL_BUILD_TESTS="$with_tests" -DVANTREL_BUILD_BENCH="$with_tests" "${extra[@]}"
elif [ "$with_tests" = ON ] && grep -q '^VANTREL_BUILD_TESTS:BOOL=OFF' "$BUILD_DIR/CMakeCache.txt"; then
  # A tree configured for running only: the tests and benchmarks join it.
  cmake -S "$here" -B "$BUILD_DIR" -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=ON
fi
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
if [ "$what" = run ]; then
  cmake --build "$BUILD_DIR" --parallel "$jobs" --target vantrel-gui
else
  cmake --build "$BUILD_DIR" --parallel "$jobs"
fi
