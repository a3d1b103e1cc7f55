#!/usr/bin/env bash
# The application is built with QT_NO_SIGNALS_SLOTS_KEYWORDS, because the device
# library's records use "slots" as a field name. This rewrites "signals:" and
# "... slots:" sections of the given files into Q_SIGNALS / Q_SLOTS.
set -euo pipefail
for f in "$@"; do
  sed -i -E \
    -e 's/^(\s*)signals(\s*):/\1Q_SIGNALS\2:/' \
    -e 's/^(\s*)(public|private|protected)\s+slots(\s*):/\1\2 Q_SLOTS\3:/' \
    -e 's/^(\s*)slots(\s*):/\1Q_SLOTS\2:/' "$f"
done
