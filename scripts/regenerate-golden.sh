#!/usr/bin/env bash
# Rewrites the expected saved documents of the byte-identical test (tests/e2e/golden/) from the
# current build. Run it only when a change of the import's output is intended, then review the
# difference with git diff and commit it with the change.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${BUILD_DIR:-build}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$dir" e2e_tests VARKO_import_r26
mkdir -p tests/e2e/golden
VARKO_REGENERATE_GOLDEN=1 "$dir/tests/e2e_tests" --gtest_filter='EachGrouping/GoldenDocuments.*'
git status --short tests/e2e/golden
