#!/usr/bin/env bash
# Builds the whole import's fuzz target with clang, ASan and UBSan, and runs it for the given
# number of seconds on a copy of the seed corpus. Exits non-zero when the fuzzer finds a crash,
# a leak, a timeout or an out-of-memory input; the input is kept under the build folder.
#   fuzz/run_import_fuzz.sh <seconds>
# Environment: VARKO_FUZZ_BUILD_DIR (default: build-fuzz in the repository), VARKO_FUZZ_JOBS.
set -euo pipefail

seconds="${1:?usage: run_import_fuzz.sh <seconds>}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARKO_FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKO_FUZZ=ON -DVARKO_SANITIZE=ON >/dev/null
ninja -C "$build" import_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz/artifacts"
cp "$root"/fuzz/corpus/loader/* "$work/corpus/"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/fuzz/import_fuzz" \
  -max_total_time="$seconds" \
  -max_len=16384 \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/artifacts/" \
  "$work/corpus"
