#!/usr/bin/env bash
# Builds Vantrel when needed and runs every test layer (unit, qml, e2e, interop)
# through ctest, ending with ctest's summary line.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The application's default single-instance lock lives in /var/lock, which one
# end-to-end test uses; a bare machine may lack /run/lock.
if [ ! -d /run/lock ]; then
  if [ "$(id -u)" -eq 0 ]; then mkdir -p /run/lock && chmod 1777 /run/lock; else sudo mkdir -p /run/lock && sudo chmod 1777 /run/lock; fi
fi
bash "$here/scripts/build.sh" all
BUILD_DIR="${VANTREL_BUILD_DIR:-$here/build}"
cd "$BUILD_DIR"
started="$(mktemp)"
console="$(mktemp)"
# Two runs more than the cores: the end-to-end and QML runs spend much of their time
# waiting on the application, and the FIFF sanitizer shards on the disk, leaving a
# core idle on a small machine with one more only.
set +e
ctest --output-on-failure --parallel "$(( $(nproc) + 2 ))" "$@" | tee "$console"
rc=${PIPESTATUS[0]}
set -e
# A failed test's output scrolls by among the others': repeat each one's failure
# lines after the summary, where a log's tail shows them (ctest leaves the list
# of an earlier run's failures in place when this run failed for another reason).
# A test that ended otherwise than by failing (a timeout, a crash) says how, as
# ctest's line of it does; one whose output holds no failure line of a test
# framework (a script's own message) shows its last lines.
failed=Testing/Temporary/LastTestsFailed.log
if [ "$rc" -ne 0 ] && [ -s "$failed" ] && ! [ "$started" -nt "$failed" ]; then
  echo
  echo "Failure lines of the failed tests:"
  awk 'FILENAME == ARGV[1] { sub(/^[0-9]+:/, ""); want[$0] = 1; next }
    FILENAME == ARGV[2] {
      if ($0 !~ /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || $0 !~ /\*\*\*/) next
      line = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line)
      n = line; sub(/ .*/, "", n)
      how = line; sub(/^[^*]*\*\*\*/, "", how); gsub(/  +/, " ", how)
      if ((n in want) && how !~ /^Failed/) print n ": ***" how
      next }
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[^:]*: /, "", name); shown = 0; inout = 0; kept = 0; next }
    /^Output:$/ { inout = 1; next }
    /^<end of output>$/ {
      if ((name in want) && shown == 0)
        for (i = (kept > 3 ? kept - 2 : 1); i <= kept; i++) print name ": " substr(tail[i], 1, 300)
      inout = 0; next }
    inout && /^-+$/ && kept == 0 { next }
    inout && NF { tail[++kept] = $0 }
    (name in want) && shown < 20 &&
    /FAIL!|^   Loc: |\[  FAILED  \]|^(FAILED|ERROR) |Error:|error:|Timeout|Segmentation|Aborted|Assertion/ {
      print name ": " substr($0, 1, 300); shown++ }' "$failed" "$console" Testing/Temporary/LastTest.log
fi
rm -f "$started" "$console"
exit "$rc"
