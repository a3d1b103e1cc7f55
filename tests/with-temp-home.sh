#!/usr/bin/env bash
# Runs a command with HOME set to a fresh temporary folder, removed afterwards,
# so that no test touches the real home directory or its recordings.
set -u
home="$(mktemp -d "${TMPDIR:-/tmp}/vantrel-test-home.XXXXXX")"
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
"$@"
rc=$?
rm -rf "$home"
exit $rc
