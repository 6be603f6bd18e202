#!/usr/bin/env bash
# Runs the unit tests without a display, then the GUI tests under Xvfb.
#   run-tests.sh [BUILD_DIR] [unit|gui]   the second argument runs one tier only
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
tier=${2:-all}
case "$tier" in
  all|unit|gui) ;;
  *) echo "run-tests.sh: unknown tier \"$tier\" (expected unit or gui)" >&2; exit 2 ;;
esac
cd "$build_dir"

# Tests run one at a time: many start a JACK dummy server of their own, and JACK
# servers coming up side by side share a registry and can stall a client's
# start. Every test has a time limit, so a stalled one fails instead of hanging
# the run, and a test that failed gets one more try (for a server that did not
# come up; a real fault fails twice).
# RAV_TEST_TIMEOUT: seconds a test may take (240; the sanitized runs allow more).
ctest_flags=(--output-on-failure --timeout "${RAV_TEST_TIMEOUT:-240}" --repeat until-pass:2)
# RAV_TEST_EXCLUDE: a regular expression of tests to leave out (the sanitized
# runs leave out the tests that measure stage timing; see the Makefile).
if [ -n "${RAV_TEST_EXCLUDE:-}" ]; then
  ctest_flags+=(-E "$RAV_TEST_EXCLUDE")
fi

# Each tier's output is also kept, so that the end of the run can name every
# test that passed only on its retry: a flaky test is a fault to find, never
# hidden by the retry.
log=$(mktemp)
trap 'rm -f "$log"' EXIT

status=0
if [ "$tier" != gui ]; then
  env -u DISPLAY ctest "${ctest_flags[@]}" -L unit 2>&1 | tee -a "$log" || status=1
fi

# -noreset: see the Makefile's run target (xvfb-run's status must be ctest's).
if [ "$tier" != unit ] && ctest -N -L gui | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$here/with-window-manager.sh" ctest "${ctest_flags[@]}" -L gui 2>&1 \
    | tee -a "$log" || status=1
fi

# A result line reads "  3/290 Test   #3: Suite.Name ....   Passed    0.10 sec",
# or "***Failed", "***Timeout", "***Exception: ..." instead of "Passed".
awk '
  / Test +#[0-9]+: / {
    name = $0; sub(/.* Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
    if ($0 ~ / Passed +[0-9.]+ sec/) passed[name] = 1
    else if ($0 ~ /\*\*\*/) failed[name] = 1
  }
  /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
    for (i = 1; i <= NF; ++i) if ($i == "failed") { fails += $(i - 2) }
    total += $NF
  }
  END {
    retried = 0
    for (name in failed) if (name in passed) { if (retried++ == 0) print "\nPassed only on their retry (flaky: find the cause):"; print "  " name }
    if (retried == 0) print "\nNo test needed its retry."
    printf "tests: %d passed, %d failed\n", total - fails, fails
  }' "$log"

exit $status
