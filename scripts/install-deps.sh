#!/usr/bin/env bash
# Installs what building, running and testing Vantrel needs on Debian 12.
# Idempotent and non-interactive: only missing packages are installed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

DEB_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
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
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils
  # libraries
  libspdlog-dev libfmt-dev nlohmann-json3-dev libeigen3-dev
  libboost-dev libboost-program-options-dev
  libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # display and input for tests
  xvfb xauth x11-utils xdotool
  # python and node for the interop tests
  python3 python3-venv python3-fonttools
)
# clang and its libFuzzer run-time, for the fuzz build (tests/fuzz/run.sh) only: CI
# does not fuzz, so they are installed when asked (VANTREL_INSTALL_FUZZ=1).
if [ "${VANTREL_INSTALL_FUZZ:-0}" = 1 ]; then DEB_PACKAGES+=(clang libclang-rt-14-dev); fi
# Node.js may come from elsewhere on the machine; take Debian's only when none is there.
if ! command -v npm >/dev/null 2>&1; then DEB_PACKAGES+=(nodejs npm); fi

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

# Python virtual environment with pinned reference packages. Made with Debian's
# interpreter explicitly: another python3 may come first on PATH. Running the
# application needs it too: mne-lsl's wheel bundles the liblsl that the build
# stages beside vantrel-gui (Debian ships none).
VENV="$here/.venv"
PYREQ="$here/tests/interop/requirements.txt"
if [ ! -x "$VENV/bin/python" ]; then
  /usr/bin/python3 -m venv "$VENV"
fi
stamp="$VENV/.requirements.sha"
want="$(sha256sum "$PYREQ" | cut -d' ' -f1)"
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  "$VENV/bin/python" -m pip install -q --upgrade pip
  "$VENV/bin/python" -m pip install -q -r "$PYREQ"
  echo "$want" > "$stamp"
fi

# bids-validator 1.x, project-local
NODEDIR="$here/.node"
if [ ! -x "$NODEDIR/node_modules/.bin/bids-validator" ]; then
  mkdir -p "$NODEDIR"
  (cd "$NODEDIR" && npm install --no-audit --no-fund --silent --prefix "$NODEDIR" bids-validator@1.14.14)
fi
