#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs each one: first every input of its corpus
# (tests/fuzz/corpus/<target>/: seeds and the inputs that once found faults), then new inputs.
#   scripts/fuzz.sh                 CI: at most 200000 new inputs or 60 s per target
#   scripts/fuzz.sh RUNS [SECONDS]  other bounds; RUNS 0 replays the corpus only, -1 is unbounded
# New inputs worth keeping go to build-fuzz/fuzz-corpus/<target>/ (the source tree is only read);
# a finding stops its target, is written to build-fuzz/fuzz-findings/<target>/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-200000}"
seconds="${2:-60}"
dir="${QO_FUZZ_BUILD_DIR:-build-fuzz}"
targets=(preset-file state-blob value-text audio-input)

scripts/install-deps.sh

flags="-O1 -g1 -DNDEBUG"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DQO_SANITIZE=fuzz -DQO_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$dir" --target "${targets[@]/#/qoeq-fuzz-}"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Inputs stay small (chunk headers, a preset, a state); no allocation may come near what a
# file's own size could justify.
declare -A maxLen=([preset-file]=4096 [state-blob]=4096 [value-text]=64 [audio-input]=8192)

for target in "${targets[@]}"; do
  corpus="$dir/fuzz-corpus/$target"
  findings="$dir/fuzz-findings/$target"
  mkdir -p "$corpus" "$findings"
  echo "fuzzing $target: $runs runs, at most $seconds s"
  "$dir/tests/fuzz/qoeq-fuzz-$target" -runs="$runs" -max_total_time="$seconds" -max_len="${maxLen[$target]}" \
    -timeout=10 -malloc_limit_mb=256 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$target"
done
