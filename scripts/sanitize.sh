#!/usr/bin/env bash
# Builds the tests with a sanitizer into a build folder of its own and runs them there.
#   scripts/sanitize.sh address   AddressSanitizer with UndefinedBehaviorSanitizer, in build-asan/:
#                                 the unit, render and host tests (also the editors on Xvfb)
#   scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan/: the tests that run threads
# Left out of both: the Windows diagnostics (MinGW under Wine has no sanitizer), the Standalone
# screenshots (a program of its own to build; the editor runs in the host editor tests), the jalv
# test (a host not built with the sanitizer cannot load a sanitized bundle), the release package
# tests (they package and host a release build) and the include check (reads sources, runs none
# of our code).
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-address}"
case "$kind" in
  address)
    dir="${QO_SANITIZE_BUILD_DIR:-build-asan}"
    targets=(qoeq-tests qoeq-dsp-tests qoeq-render-tests qoeq-host-tests qoeq-minidump-tests qoeq-lv2-plain-host-tests)
    select=(-E '^(qoeq-diagnostics-windows|qoeq-standalone-screenshots|qoeq-jalv-editor|include-direction|qoeq-package-.*)$')
    ;;
  thread)
    dir="${QO_SANITIZE_BUILD_DIR:-build-tsan}"
    targets=(qoeq-tests qoeq-dsp-tests qoeq-host-tests qoeq-minidump-tests)
    # Diagnostics and watchdog (also beside a live editor's heartbeat), the stack sampler, the dump
    # writer's captured threads, audio processing beside state saves and meter reads, the
    # analyzer's tap between the audio thread and its reader, and the hosted bundles with their
    # watchdog.
    select=(-R '^(DiagnosticLog|Watchdog|WatchdogFixture|ThreadSampler|BlockedThreadsTest|AudioAndMessageThreads|RealtimeSafety|AnalyzerTap)\.|^EqEditorTest\.OpeningAndClosingIsLoggedAndTheHeartbeatKeepsTheWatchdogQuiet$|^qoeq-host-(vst3|lv2)$')
    ;;
  *)
    echo "usage: $0 [address|thread]" >&2
    exit 2
    ;;
esac
suppressions="$PWD/tests/sanitizers"

# Exported for the build too: JUCE's LV2 helper loads the sanitized bundle to write its manifest.
# Leaks are real faults in our code (JUCE's own leak detector is off outside debug builds);
# lsan.supp names the few leaks inside libraries that are not ours.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="second_deadlock_stack=1:halt_on_error=1:exitcode=66"

scripts/install-deps.sh
# Line tables are enough for the reports; -O1 is the sanitizers' usual level and builds faster.
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B "$dir" -G Ninja -DQO_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags"
cmake --build "$dir" --target "${targets[@]}"
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" "${select[@]}"
