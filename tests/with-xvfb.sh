#!/usr/bin/env bash
# Runs a command on a private Xvfb. The server takes the first free display
# number itself and says which once it accepts clients (-displayfd), so that
# no other run on the machine, of this checkout or another, can take the same
# number between a look and the start.
set -u
exec {number_fd}< <(exec Xvfb -displayfd 1 -screen 0 1920x1200x24 +extension GLX -nolisten tcp -noreset \
  2>/dev/null)
xvfb=$!
if ! read -r -t 60 -u "$number_fd" number || [ -z "$number" ]; then
  echo "with-xvfb.sh: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
exec {number_fd}<&-
DISPLAY=":$number" "$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
