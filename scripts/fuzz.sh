#!/bin/bash
# Runs every fuzz target of the sanitizer build (the "fuzz" lines of
# sanitizer_targets.txt): first it replays the target's regression inputs,
# then it fuzzes for SECONDS from freshly written seeds plus the corpus kept
# in WORK_DIR. Prints executions, coverage and findings per target. An input
# that makes a target fail is copied into the target's regression folder.
# With RESULTS_DIR (make test) each replay and each fuzz run also becomes a
# JUnit result, and the run starts from the seeds alone with a fixed random
# seed, so that the same tree fuzzes the same inputs every time.
#
# A regression input named "open-*" is a known finding whose fix has not
# landed yet: it is kept and listed, but not replayed.
#
# Usage: fuzz.sh DEVEL_DIR WORK_DIR SECONDS [RESULTS_DIR]
# With FUZZ_RUNS set (not 0), each target runs that many executions instead
# of SECONDS; FUZZ_TARGETS (names, space separated) picks some targets only.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
source "$here/sanitizer_env.sh"
source "$here/junit.sh"
devel="$1"
work="$2"
seconds="$3"
results="${4:-}"
runs="${FUZZ_RUNS:-0}"
only="${FUZZ_TARGETS:-}"

# The JUnit result of one step (replay or run), when RESULTS_DIR is given.
record()
{
    local step="$1" target="$2" log="$3" failed="$4"
    [ -n "$results" ] || return 0
    if [ "$failed" = 1 ]; then
        junit_case "$results/$target.$step.xml" "fuzz_$step" "$target" "$log"
    else
        junit_case "$results/$target.$step.xml" "fuzz_$step" "$target"
    fi
}

binary_of()
{
    find "$devel/lib" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}

# What the sanitizer or libFuzzer said about a finding.
finding_lines()
{
    grep -m 4 -E '^(SUMMARY: |==[0-9]+== ?ERROR: |.*: runtime error: |terminate called|  what\(\): )' "$1" | sed 's/^/    /'
}

status=0
while read -r kind target seeder regressions _; do
    [ "$kind" = fuzz ] || continue
    [ -z "$only" ] || [[ " $only " == *" $target "* ]] || continue
    dir="$work/$target"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    [ -n "$results" ] && mkdir -p "$results"
    fuzzer=$(binary_of "$target")
    seed_program=$(binary_of "$seeder")
    if [ -z "$fuzzer" ] || [ -z "$seed_program" ]; then
        echo "no binary $target or $seeder under $devel/lib" >"$dir/build.log"
        record run "$target" "$dir/build.log" 1
        echo "$target: not built"
        status=1
        continue
    fi

    # Known inputs first: each one must now pass.
    replay=()
    open=()
    for f in "$root/$regressions"/*; do
        [ -f "$f" ] || continue
        case "$(basename "$f")" in
            open-*) open+=("$f") ;;
            *) replay+=("$f") ;;
        esac
    done
    for f in "${open[@]}"; do echo "$target: known open finding, not replayed: ${f#$root/}"; done
    if [ ${#replay[@]} -gt 0 ]; then
        "$fuzzer" -close_fd_mask=1 "${replay[@]}" </dev/null >"$dir/replay.log" 2>&1
        if [ $? -ne 0 ]; then
            echo "$target: a regression input fails again, see $dir/replay.log"
            finding_lines "$dir/replay.log"
            record replay "$target" "$dir/replay.log" 1
            status=1
        else
            echo "$target: ${#replay[@]} regression inputs pass"
            record replay "$target" "$dir/replay.log" 0
        fi
    fi

    rm -rf "$dir/seeds"
    mkdir -p "$dir/seeds"
    if ! "$seed_program" "$dir/seeds" </dev/null >"$dir/seeds.log" 2>&1; then
        echo "$target: $seeder failed, see $dir/seeds.log"
        record run "$target" "$dir/seeds.log" 1
        status=1
        continue
    fi
    [ ${#replay[@]} -gt 0 ] && cp "${replay[@]}" "$dir/seeds/"

    corpus="$dir/corpus"
    repeatable=()
    if [ -n "$results" ]; then
        corpus="$dir/test_corpus"
        rm -rf "$corpus"
        mkdir -p "$corpus"
        repeatable=(-seed=1)
    fi
    rm -f "$dir"/artifacts/*
    limit=(-max_total_time="$seconds")
    [ "$runs" != 0 ] && limit=(-runs="$runs")
    start=$(date +%s)
    "$fuzzer" "${repeatable[@]}" "${limit[@]}" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -close_fd_mask=1 -artifact_prefix="$dir/artifacts/" "$corpus" "$dir/seeds" </dev/null >"$dir/run.log" 2>&1
    rc=$?
    elapsed=$(($(date +%s) - start))
    executed=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$dir/run.log" | grep -oE '[0-9]+$')
    speed=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$dir/run.log" | grep -oE '[0-9]+$')
    coverage=$(grep -E '^#[0-9]+' "$dir/run.log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' | tail -n 1)
    inputs=$(find "$corpus" "$dir/seeds" -type f | wc -l)
    echo "$target: ${executed:-?} executions in ${elapsed} s (${speed:-?}/s), ${coverage:-cov: ? ft: ?}, corpus $inputs inputs"
    if [ $rc -ne 0 ]; then
        echo "$target: FINDING (exit $rc), see $dir/run.log"
        finding_lines "$dir/run.log"
        for a in "$dir"/artifacts/*; do
            [ -f "$a" ] || continue
            mkdir -p "$root/$regressions"
            cp "$a" "$root/$regressions/"
            echo "    input kept as ${regressions}/$(basename "$a")"
        done
        record run "$target" "$dir/run.log" 1
        status=1
    else
        echo "$target: no finding"
        record run "$target" "$dir/run.log" 0
    fi
done <"$here/sanitizer_targets.txt"
exit $status
