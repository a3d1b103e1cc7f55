#!/usr/bin/env bash
# The application is built with QT_NO_SIGNALS_SLOTS_KEYWORDS and QT_NO_EMIT, because
# the device library's records use "slots" as a field name. This rewrites "signals:"
# and "... slots:" sections of the given files into Q_SIGNALS / Q_SLOTS, and
# "emit signal(...)" into "Q_EMIT signal(...)".
set -euo pipefail
for f in "$@"; do
  sed -i -E \
    -e 's/^(\s*)signals(\s*):/\1Q_SIGNALS\2:/' \
    -e 's/^(\s*)(public|private|protected)\s+slots(\s*):/\1\2 Q_SLOTS\3:/' \
    -e 's/^(\s*)slots(\s*):/\1Q_SLOTS\2:/' \
    -e 's/(^|[^[:alnum:]_])emit(\s+[[:alpha:]_][[:alnum:]_:.>-]*\s*\()/\1Q_EMIT\2/g' "$f"
done
