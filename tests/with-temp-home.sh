#!/usr/bin/env bash
# Runs a command with HOME set to a fresh temporary folder, removed afterwards,
# so that no test touches the real home directory or its recordings.
set -u
home="$(mktemp -d "${TMPDIR:-/tmp}/vantrel-test-home.XXXXXX")"
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
# A runtime folder of the run's own, not the /tmp/runtime-<user> Qt falls back to,
# which every run of the user on the machine shares.
export XDG_RUNTIME_DIR="$home/.runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$@"
rc=$?
rm -rf "$home"
exit $rc
