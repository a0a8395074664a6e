#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program's command line with no desktop session at all: help, version and the port
# list work, mistakes end with a message on stderr and exit code 2, output lost on a full disk
# with exit code 1.
set -uo pipefail
tamsel="$1"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failures=0
check() { # what, expected exit code, actual exit code
  if [ "$2" != "$3" ]; then echo "FAIL: $1: exit code $3, expected $2"; failures=$((failures + 1)); fi
}
out=$("$tamsel" --version 2>/dev/null); check "--version" 0 $?
[[ "$out" == "tamsel monitor "* ]] || { echo "FAIL: --version printed '$out'"; failures=$((failures + 1)); }
out=$("$tamsel" --help 2>/dev/null); check "--help" 0 $?
[[ "$out" == *"--port <PATH>"* ]] || { echo "FAIL: --help lacks --port"; failures=$((failures + 1)); }
out=$("$tamsel" --list 2>&1); check "--list" 0 $?
while IFS= read -r line; do
  [[ -z "$line" || "$line" == /dev/* ]] || { echo "FAIL: --list printed '$line'"; failures=$((failures + 1)); }
done <<<"$out"
for what in --version --help; do
  err=$("$tamsel" $what 2>&1 >/dev/full); check "$what to a full disk" 1 $?
  [[ "$err" == "tamsel: could not write the "* ]] || { echo "FAIL: $what to a full disk said '$err'"; failures=$((failures + 1)); }
done
for bad in "--bogus" "--baud 7" "--port" "stray"; do
  err=$("$tamsel" $bad 2>&1 >/dev/null); check "$bad" 2 $?
  [[ "$err" == "tamsel: "* ]] || { echo "FAIL: $bad said '$err'"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "all command-line checks passed"
exit "$failures"
