#!/usr/bin/env bash
# Builds the application when needed (only what running needs: no tests, no
# benchmarks) and runs it on the embedded simulated system: on the current display,
# or without one under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh" run
BUILD_DIR="${VANTREL_BUILD_DIR:-$here/build}"
if [ -z "${DISPLAY:-}" ]; then
  export SKIP_NVIDIA_CHECK=1
  # Mesa 22.3's software rasterizer can crash a render thread that checks a scene
  # its rasterizer threads are still working on: rasterize on the render thread.
  export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
  exec xvfb-run -a -s "-screen 0 1920x1200x24 +extension GLX" "$BUILD_DIR/vantrel-gui" "$@"
fi
exec "$BUILD_DIR/vantrel-gui" "$@"
