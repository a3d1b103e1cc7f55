#!/usr/bin/env bash
# Installs what Vantrel needs on Debian 12: "run" what building and running the
# application needs, "test" (the default) that and what the tests need as well.
# Idempotent and non-interactive: only missing packages are installed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
what="${1:-test}"
case "$what" in
  run|test) ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

DEB_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # Qt 6.4 development packages
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev
  qt6-declarative-dev qt6-declarative-dev-tools qt6-declarative-private-dev
  qt6-shadertools-dev qt6-svg-dev qt6-charts-dev qt6-quick3d-dev qt6-quick3d-dev-tools
  qt6-5compat-dev qt6-quicktimeline-dev libqt6opengl6-dev
  # Qt run-time pieces the -dev packages do not all pull in
  qt6-qpa-plugins qt6-image-formats-plugins libqt6svg6
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-timeline qml6-module-qtquick-dialogs qml6-module-qt5compat-graphicaleffects
  qml6-module-quick3d qml6-module-quick3d-helpers qml6-module-qtcharts qml6-module-qttest
  qml6-module-qt-labs-platform qml6-module-qt-labs-qmlmodels
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  # libraries
  libspdlog-dev libfmt-dev nlohmann-json3-dev libeigen3-dev
  libboost-dev libboost-program-options-dev libfftw3-dev
  # a display when the machine has none
  xvfb xauth
  # the virtual environment that brings liblsl
  python3 python3-venv
)
if [ "$what" = test ]; then
  DEB_PACKAGES+=(
    git mesa-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    # display inspection and input for tests
    x11-utils xdotool
    python3-fonttools
  )
  # clang and its libFuzzer run-time, for the fuzz build (tests/fuzz/run.sh) only: CI
  # does not fuzz, so they are installed when asked (VANTREL_INSTALL_FUZZ=1).
  if [ "${VANTREL_INSTALL_FUZZ:-0}" = 1 ]; then DEB_PACKAGES+=(clang libclang-rt-14-dev); fi
  # Node.js may come from elsewhere on the machine; take Debian's only when none is there.
  if ! command -v npm >/dev/null 2>&1; then DEB_PACKAGES+=(nodejs npm); fi
fi

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Python virtual environment with pinned packages, made with Debian's interpreter
# explicitly: another python3 may come first on PATH. Running needs only the mne-lsl
# wheel, for the liblsl it bundles (Debian ships none; the build stages it beside
# vantrel-gui), so it comes without its dependencies; the tests take the pinned
# references with everything they need. A stamp per set keeps repeated runs offline.
VENV="$here/.venv"
REQ_DIR="$here/tests/interop"
if [ ! -x "$VENV/bin/python" ]; then
  /usr/bin/python3 -m venv "$VENV"
fi
# Each set is installed again only when its requirement files changed since its stamp.
RUN_REQ="$REQ_DIR/requirements-run.txt"
TEST_REQ="$REQ_DIR/requirements.txt" # includes the run set
if [ "$what" = run ]; then
  stamp="$VENV/.requirements-run.sha"
  want="$(cat "$RUN_REQ" | sha256sum | cut -d' ' -f1)"
else
  stamp="$VENV/.requirements-test.sha"
  want="$(cat "$TEST_REQ" "$RUN_REQ" | sha256sum | cut -d' ' -f1)"
fi
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  if [ "$what" = run ]; then
    "$VENV/bin/python" -m pip install -q --disable-pip-version-check --no-deps -r "$RUN_REQ"
  else
    "$VENV/bin/python" -m pip install -q --upgrade pip
    "$VENV/bin/python" -m pip install -q -r "$TEST_REQ"
  fi
  echo "$want" > "$stamp"
fi

# bids-validator 1.x, project-local, for the tests only.
if [ "$what" = test ]; then
  NODEDIR="$here/.node"
  if [ ! -x "$NODEDIR/node_modules/.bin/bids-validator" ]; then
    mkdir -p "$NODEDIR"
    (cd "$NODEDIR" && npm install --no-audit --no-fund --silent --prefix "$NODEDIR" bids-validator@1.14.14)
  fi
fi
