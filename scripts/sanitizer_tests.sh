#!/bin/bash
# Runs the tests of a sanitizer build listed in sanitizer_targets.txt under
# the given KINDS ("unit" by default; "node" for the integration tests that
# start node programs) and writes their JUnit results into RESULTS_DIR.
# A sanitizer finding fails the test binary even when every test case passed.
# A test fails too when a program it started wrote a sanitizer report or had
# to be killed (radar_test_support's ChildProcess appends those to the file
# named by RADAR_CHILD_REPORTS); each finding is listed in
# RESULTS_DIR/TARGET.findings with the test case that ran the program.
# Usage: sanitizer_tests.sh DEVEL_DIR RESULTS_DIR [KIND...]
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sanitizer_env.sh"
source "$here/junit.sh"
devel="$1"
results="$2"
shift 2
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(unit)
mkdir -p "$results"

# Seconds a test binary may run before it counts as hung.
TEST_TIMEOUT=${TEST_TIMEOUT:-1200}

wanted()
{
    local k
    for k in "${kinds[@]}"; do [ "$k" = "$1" ] && return 0; done
    return 1
}

# "TEST CASE: report line" for every report in the test's log: the case is
# the last one gtest started before the note about the child program.
findings_of()
{
    awk '/^\[ RUN      \] / { test = $4 }
         /^child program / { note = $0; sub(/^child program /, "", note); print (test == "" ? "(outside a test case)" : test) ": " note; inchild = 1; next }
         inchild && /Sanitizer|runtime error/ { print "    " $0; next }
         { inchild = 0 }' "$1"
}

if wanted node; then
    # Node programs read the workspace's packages and messages.
    set +u
    source "$devel/setup.bash"
    set -u
fi

status=0
while read -r kind target _; do
    wanted "$kind" || continue
    [ "$kind" = unit ] || [ "$kind" = node ] || continue
    log="$results/$target.log"
    children="$results/$target.children.log"
    findings="$results/$target.findings"
    rm -f "$children" "$findings"
    binary=$(find "$devel/lib" -type f -name "$target" -perm -u+x 2>/dev/null | head -n 1)
    if [ -z "$binary" ]; then
        echo "no binary $target under $devel/lib" >"$log"
        junit_case "$results/$target.sanitizer.xml" sanitizer "$target" "$log"
        echo "sanitizer $kind test $target: not built"
        status=1
        continue
    fi
    started=$(date +%s)
    RADAR_CHILD_REPORTS="$children" timeout -k 30 "$TEST_TIMEOUT" \
        "$binary" --gtest_output="xml:$results/$target.xml" </dev/null >"$log" 2>&1
    rc=$?
    took=$(( $(date +%s) - started ))
    [ -s "$children" ] && findings_of "$log" >"$findings"
    if [ $rc -ne 0 ] || [ -s "$children" ]; then
        {
            [ $rc -eq 124 ] && echo "$target did not end within $TEST_TIMEOUT s"
            [ -s "$findings" ] && cat "$findings"
            grep -m 5 -E '^(SUMMARY: |==[0-9]+==ERROR: |.*: runtime error: |WARNING: ThreadSanitizer)' "$log"
            echo "---- end of $log:"
            tail -n 40 "$log"
        } >"$log.failure"
        junit_case "$results/$target.sanitizer.xml" sanitizer "$target" "$log.failure"
        echo "sanitizer $kind test $target: FAILED (exit $rc, $took s), see $log"
        [ -s "$children" ] && echo "    reports of its node programs: $children"
        head -n 12 "$log.failure" | sed 's/^/    /'
        status=1
    else
        echo "sanitizer $kind test $target: passed ($took s)"
    fi
done <"$here/sanitizer_targets.txt"
exit $status
