#!/bin/bash
# Runs the unit tests of the sanitizer build (the "unit" lines of
# sanitizer_targets.txt) and writes their JUnit results into RESULTS_DIR.
# A sanitizer finding fails the test binary even when every test case passed.
# Usage: sanitizer_tests.sh DEVEL_DIR RESULTS_DIR
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sanitizer_env.sh"
source "$here/junit.sh"
devel="$1"
results="$2"
mkdir -p "$results"

status=0
while read -r kind target _; do
    [ "$kind" = unit ] || continue
    log="$results/$target.log"
    binary=$(find "$devel/lib" -type f -name "$target" -perm -u+x 2>/dev/null | head -n 1)
    if [ -z "$binary" ]; then
        echo "no binary $target under $devel/lib" >"$log"
        junit_case "$results/$target.sanitizer.xml" sanitizer "$target" "$log"
        echo "sanitizer unit test $target: not built"
        status=1
        continue
    fi
    "$binary" --gtest_output="xml:$results/$target.xml" </dev/null >"$log" 2>&1
    rc=$?
    if [ $rc -ne 0 ]; then
        junit_case "$results/$target.sanitizer.xml" sanitizer "$target" "$log"
        echo "sanitizer unit test $target: FAILED (exit $rc), see $log"
        grep -m 3 -E '^(SUMMARY|==[0-9]+==ERROR|.*runtime error)' "$log" | sed 's/^/    /'
        status=1
    else
        echo "sanitizer unit test $target: passed"
    fi
done <"$here/sanitizer_targets.txt"
exit $status
