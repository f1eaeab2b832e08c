#!/usr/bin/env bash
# Lists the tests of the last CTest run in a build folder that skipped themselves, each with the
# reason it gave, taken from CTest's log (CTest's own lines show only "***Skipped"). Prints
# nothing when no test skipped.
#   scripts/list-skipped-tests.sh [BUILD_DIR]    (default: build)
set -euo pipefail

log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
# GoogleTest writes a skip as "FILE:LINE: Skipped" with the reason on the next line, inside the
# output of the test whose "[ RUN      ] NAME" line came before it.
skipped=$(awk '
  /^\[ RUN      \] / { test = $4 }
  /: Skipped$/ {
    reason = ""
    if ((getline line) > 0) reason = line
    if (reason == "") reason = "(no reason given)"
    print "  " test ": " reason
  }' "$log")
if [ -n "$skipped" ]; then
  echo "Skipped tests (reasons from $log):"
  echo "$skipped"
fi
