#!/usr/bin/env bash
# Builds everything and runs every test, then lists the tests that skipped themselves with the
# reason each gave (CTest's own lines show only "***Skipped"; run as a user without root, the
# tests that switch users skip).
#   scripts/run-tests.sh             normal build in build/
#   scripts/run-tests.sh --sanitize  ASan+UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

dir=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DVARKO_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake -G Ninja -S . -B "$dir" "${flags[@]}"
cmake --build "$dir"
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" || status=$?

bash scripts/list-skipped-tests.sh "$dir"
exit "$status"
