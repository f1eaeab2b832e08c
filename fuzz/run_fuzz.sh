#!/usr/bin/env bash
# Builds one fuzz target (loader_fuzz: the scene reader; import_fuzz: the whole import; light_fuzz:
# the light mapping and builder; document_fuzz: the host's document reader; preferences_fuzz: the
# host's preferences reader) with clang, ASan and UBSan, and runs it for the given number of
# seconds on a copy of its seed corpus (fuzz/corpus/<name without _fuzz>, the scene reader's seeds
# when it has none of its own; the document reader also the end-to-end tests' documents) with
# its dictionary (fuzz/<target>.dict) when there is one. Exits non-zero when the fuzzer finds a
# crash, a leak, a timeout or an out-of-memory input; the input is kept under the build folder.
#   fuzz/run_fuzz.sh <target> <seconds>
#   fuzz/run_fuzz.sh --help
# Environment: VARKO_FUZZ_BUILD_DIR (default: build-fuzz in the repository); VARKO_FUZZ_JOBS, the
# number of fuzzing processes run side by side (default 1: one process; more run libFuzzer's fork
# mode, whose timeouts and out-of-memory inputs end the run as they end a single process);
# VARKO_FUZZ_NO_BUILD=1 runs the target as the build folder holds it, without building (CI builds
# every target first in one ninja call, then runs them side by side).
set -euo pipefail

targets=(loader_fuzz import_fuzz light_fuzz document_fuzz preferences_fuzz)
printf -v names '%s|' "${targets[@]}"
usage="usage: fuzz/run_fuzz.sh <${names%|}> <seconds>"

refuse() {
  echo "run_fuzz.sh: $1 (see --help)" >&2
  exit 2
}

for word in "$@"; do
  if [ "$word" = --help ] || [ "$word" = -h ]; then
    echo "$usage"
    echo "Builds the target with clang, libFuzzer, ASan and UBSan and fuzzes it for that many seconds."
    echo "Environment: VARKO_FUZZ_BUILD_DIR (default build-fuzz), VARKO_FUZZ_JOBS (processes, default 1),"
    echo "VARKO_FUZZ_NO_BUILD=1 (run what the build folder holds)."
    exit 0
  fi
done
[ $# -eq 2 ] || refuse "needs a target and a number of seconds"
target="$1"
seconds="$2"
known=0
for name in "${targets[@]}"; do
  [ "$name" = "$target" ] && known=1
done
[ "$known" -eq 1 ] || refuse "unknown target '$target' (one of ${targets[*]})"
[[ "$seconds" =~ ^[1-9][0-9]{0,8}$ ]] || refuse "the time must be a whole number of seconds from 1 to 999999999, not '$seconds'"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARKO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${VARKO_FUZZ_JOBS:-1}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "run_fuzz.sh: VARKO_FUZZ_JOBS must be a whole number of 1 or more, not '$jobs'" >&2
  exit 2
fi

if [ "${VARKO_FUZZ_NO_BUILD:-}" != 1 ]; then
  CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKO_FUZZ=ON -DVARKO_SANITIZE=ON >/dev/null
  ninja -C "$build" "$target"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz/artifacts"
seeds="$root/fuzz/corpus/${target%_fuzz}"
[ -d "$seeds" ] || seeds="$root/fuzz/corpus/loader"
cp "$seeds"/* "$work/corpus/"
# The document reader also starts from the documents of the end-to-end tests.
if [ "$target" = document_fuzz ]; then
  for document in "$root"/tests/e2e/golden/*.json "$root"/tests/e2e/documents/*.json; do
    cp "$document" "$work/corpus/e2e_$(basename "$(dirname "$document")")_$(basename "$document")"
  done
fi
dict=()
[ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
# Inputs up to 16 KiB; the document reader's seeds are whole documents of tens of kilobytes.
max_len=16384
[ "$target" = document_fuzz ] && max_len=262144
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs" -ignore_timeouts=0 -ignore_ooms=0)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/fuzz/$target" \
  -max_total_time="$seconds" \
  -max_len="$max_len" \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/artifacts/" \
  "${dict[@]}" \
  "${parallel[@]}" \
  "$work/corpus"
