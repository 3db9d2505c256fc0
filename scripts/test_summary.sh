#!/bin/bash
# Prints every failing test case and one closing line "N passed, N failed";
# exits non-zero when anything failed or no result was written at all.
set -u
results_dir="$1"

if [ ! -d "$results_dir" ] || [ -z "$(find "$results_dir" -name '*.xml' -print -quit)" ]; then
    echo "no test results in $results_dir"
    echo "0 passed, 1 failed"
    exit 1
fi

catkin_test_results --verbose "$results_dir"
status=$?
summary=$(catkin_test_results "$results_dir" | grep '^Summary:')
# Summary: T tests, E errors, F failures, S skipped
read -r total errors failures skipped < <(echo "$summary" | grep -oE '[0-9]+' | tr '\n' ' ')
failed=$((errors + failures))
passed=$((total - failed - skipped))
# Sanitizer reports of node programs, with the test case that started each.
findings=$(find "$results_dir" -name '*.findings' -size +0 | sort)
if [ -n "$findings" ]; then
    echo "Sanitizer reports from node programs:"
    for f in $findings; do sed "s|^|  $(basename "$f" .findings): |" "$f"; done
fi
echo "$passed passed, $failed failed"
if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then exit 1; fi
