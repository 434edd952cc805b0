#!/usr/bin/env bash
# Installs, builds and runs every test: the layout check of our C++ files,
# unit and integration tests (ctest, the end-to-end ones under Xvfb), then
# each fuzz target for a short bounded time on its kept corpus. A test
# fails on its first failure: there is no retry.
#   scripts/test.sh            everything: the normal build's tests, the
#                              ASan/UBSan build's tests, the fuzz targets
#   scripts/test.sh --sanitize only the ASan/UBSan build and its tests
#   scripts/test.sh --tsan     only a ThreadSanitizer build (clang) and its tests
# Sanitizer reports of every process (programs started by the end-to-end
# scripts too) go to files in the build folder; any report fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FUZZ_SECONDS="${ZT_FUZZ_SECONDS:-10}"
MODE="${1:-all}"

# End-to-end scripts the sanitized runs leave out: the longest ones, whose
# code paths the unit and integration tests already drive under the
# sanitizers. (A regular expression over ctest names.)
SANITIZE_SKIP="${ZT_SANITIZE_SKIP:-^(zt_recording_e2e|zt_packaging_deb|zt_input_e2e|zt_terminal_e2e)}"

TOTAL_PASSED=0

# Every build goes through ccache when it is installed (a build folder keeps
# the choice it was configured with).
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
    export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi

# Runs ctest in folder $1 with the remaining arguments; counts and reports.
run_ctest() {
    local dir="$1"
    shift
    local log
    log="$(mktemp)"
    set +e
    (cd "$dir" && ctest --output-on-failure -j2 "$@") | tee "$log"
    local status=${PIPESTATUS[0]}
    set -e
    local total failed
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
    failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
    rm -f "$log"
    if [ "$status" != 0 ]; then
        echo "tests ($dir): ${failed:-?} of ${total:-?} failed"
        exit 1
    fi
    TOTAL_PASSED=$((TOTAL_PASSED + ${total:-0}))
}

# Fails when sanitizer report files were written into folder $1.
check_reports() {
    local dir="$1"
    shopt -s nullglob
    local reports=("$dir"/report.*)
    shopt -u nullglob
    if [ ${#reports[@]} -gt 0 ]; then
        for report in "${reports[@]}"; do
            echo "==== $report"
            head -80 "$report"
        done
        echo "sanitizer: ${#reports[@]} report(s) in $dir"
        exit 1
    fi
}

run_sanitize() {
    local build="$ROOT/build-asan"
    "$ROOT/scripts/setup.sh" "$build" -DZT_SANITIZE=ON -DZT_BUILD_BENCH=OFF
    local reports="$build/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    ASAN_OPTIONS="detect_leaks=1:log_path=$reports/report:${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/report:${UBSAN_OPTIONS:-}" \
    LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:${LSAN_OPTIONS:-}" \
        run_ctest "$build" --timeout 600 -E "$SANITIZE_SKIP"
    check_reports "$reports"
}

run_tsan() {
    local build="$ROOT/build-tsan"
    if [ ! -f "$build/build.ninja" ]; then
        CC=clang CXX=clang++ "$ROOT/scripts/setup.sh" "$build" -DZT_TSAN=ON -DZT_BUILD_BENCH=OFF
    else
        "$ROOT/scripts/setup.sh" "$build"
    fi
    local reports="$build/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp:second_deadlock_stack=1:log_path=$reports/report:${TSAN_OPTIONS:-}" \
        run_ctest "$build" --timeout 900 -E "$SANITIZE_SKIP"
    check_reports "$reports"
}

case "$MODE" in
--sanitize)
    run_sanitize
    echo "tests: $TOTAL_PASSED passed, 0 failed"
    exit 0
    ;;
--tsan)
    run_tsan
    echo "tests: $TOTAL_PASSED passed, 0 failed"
    exit 0
    ;;
all) ;;
*)
    echo "usage: scripts/test.sh [--sanitize | --tsan]" >&2
    exit 2
    ;;
esac

"$ROOT/scripts/setup.sh" "$ROOT/build"
# Layout of our C++ files (clang-format is installed by the set-up).
"$ROOT/scripts/check-format.sh"
run_ctest "$ROOT/build" --timeout 300
run_sanitize

# Fuzz targets: clang, ASan + UBSan, only the fuzz targets are built.
FUZZ_BUILD="$ROOT/build-fuzz"
if [ ! -f "$FUZZ_BUILD/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DZT_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZT_FONT_AWESOME="$ROOT/.deps/node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf" >/dev/null
fi
cmake --build "$FUZZ_BUILD" --target zt_fuzzers -j"$(nproc)"
shopt -s nullglob
FUZZ_RUNS=0
for dir in "$ROOT"/tests/fuzz/*/; do
    name="$(basename "$dir")"
    exe="$FUZZ_BUILD/tests/fuzz/$name/$name"
    [ -x "$exe" ] || continue
    mkdir -p "$dir/corpus"
    work="$(mktemp -d)"
    echo "fuzz: $name for ${FUZZ_SECONDS}s"
    # New inputs go to a scratch folder; the kept corpus is only read.
    "$exe" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work" "$dir/corpus" 2>"$work/log" || {
        tail -50 "$work/log"; echo "fuzz: $name FAILED"; exit 1; }
    grep -E "stat::number_of_executed_units" "$work/log" || true
    rm -rf "$work"
    FUZZ_RUNS=$((FUZZ_RUNS + 1))
done
echo "tests: $((TOTAL_PASSED + FUZZ_RUNS)) passed, 0 failed"
