#!/usr/bin/env bash
# Installs what is missing, configures and builds Vantrel into build/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
BUILD_DIR="${VANTREL_BUILD_DIR:-$here/build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  extra=()
  # Line tables only: stack traces keep file and line, while the ~30 statically
  # linked test and bench programs shrink several times and link much faster.
  if [ "${VANTREL_LINE_TABLES_ONLY:-0}" = 1 ]; then
    extra+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
  fi
  cmake -S "$here" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${VANTREL_BUILD_TYPE:-RelWithDebInfo}" "${extra[@]}"
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
