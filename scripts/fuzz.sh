#!/bin/bash
# Builds the libFuzzer targets of fuzz/ with clang (in build-fuzz, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for
# SECONDS, two at a time, from its seed corpus fuzz/corpus/TARGET.  Prints
# for each target its executions, the coverage reached (edges and
# features) and the corpus it grew; exits non-zero when any target finds a
# crash, a sanitizer report, a hang (a run over 20 s) or a run over 2 GB.
#
# What a target finds lands in build-fuzz/findings/TARGET/ (crash-*,
# timeout-*, oom-*); rerun one with build-fuzz/fuzz/fuzz_TARGET FILE.  A
# finding, once fixed, goes into fuzz/corpus/TARGET/ as a regression seed.
# The corpus a run grows stays in build-fuzz/corpus/TARGET/ for the next.
#
# So that every run (CI's short one above all, which starts from a fresh
# clone) starts where the longer ones got to, the committed corpus grows:
# after a run, --merge chooses again the inputs of fuzz/corpus/TARGET/ that
# earlier merges put there (named by their SHA-1), from them and what the
# run reached in build-fuzz/corpus/TARGET/: those that reach coverage the
# named seeds (which stay as they are) do not, few and small (libFuzzer's
# -merge=1); commit them.  Inputs over 4096 bytes (FUZZ_MERGE_MAX) are left
# out, so that the committed corpora stay small and quick to run through.
# It prints how many merged inputs each corpus held before and after, and
# its size.  Without TARGETs it merges all but fastplan, whose inputs take
# 30 to 600 ms each: its grown corpus would take CI's 20 s to run through.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (default 60 s, all nine)
#        scripts/fuzz.sh --merge [TARGET...]
set -eu
cd "$(dirname "$0")/.."
merge=0
if [ "${1:-}" = --merge ]; then
    merge=1
    shift
    seconds=0
else
    seconds=${1:-60}
    shift || true
fi
if [ $merge -eq 1 ]; then
    targets=${*:-xex cas lzdecode lzround scan wav}
else
    targets=${*:-xex cas lzdecode lzround fastplan scan recorder turbo wav}
fi
case $seconds in '' | *[!0-9]*)
    echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;;
esac
command -v clang++ >/dev/null ||
    { echo "fuzz: clang++ is not installed (scripts/install-deps.sh)" >&2; exit 2; }

build=build-fuzz
CC=clang CXX=clang++ cmake -B $build -S . -DFUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build $build -j2 >/dev/null

if [ $merge -eq 1 ]; then
    printf '%-10s %8s %8s %10s\n' target before after corpus
    for t in $targets; do
        [ -f "fuzz/${t}_fuzz.cpp" ] || { echo "fuzz: no target $t" >&2; exit 2; }
        if [ ! -d "$build/corpus/$t" ]; then
            printf '%-10s %8s\n' "$t" "(no run yet)"
            continue
        fi
        # The named seeds stay; the merged inputs (named by their SHA-1)
        # are chosen again, with what the run reached, from scratch, so
        # that those later inputs make redundant go.
        stage=$build/merge/$t
        rm -rf "$stage" "$stage.out"
        mkdir -p "$stage" "$stage.out"
        merged=$(find "fuzz/corpus/$t" -type f -regextype posix-extended \
            -regex '.*/[0-9a-f]{40}' | wc -l)
        find "fuzz/corpus/$t" -type f -regextype posix-extended \
            -regex '.*/[0-9a-f]{40}' -exec mv {} "$stage/" \;
        cp "fuzz/corpus/$t"/* "$stage.out/" 2>/dev/null || true
        find "$build/corpus/$t" -type f -size -$((${FUZZ_MERGE_MAX:-4096} + 1))c \
            -exec cp {} "$stage/" \;
        # Not again a named seed (a run copies in the seeds it starts from,
        # under their SHA-1).
        for f in "fuzz/corpus/$t"/*; do
            [ -f "$f" ] && rm -f "$stage/$(sha1sum <"$f" | cut -c1-40)"
        done
        if ! "$build/fuzz/fuzz_$t" -merge=1 -timeout=20 -rss_limit_mb=2048 \
            -artifact_prefix="$build/merge/" \
            "$stage.out" "$stage" >"$stage.log" 2>&1; then
            mv "$stage"/* "fuzz/corpus/$t/" 2>/dev/null || true
            echo "fuzz: merging $t failed (see $stage.log)" >&2
            exit 1
        fi
        find "$stage.out" -type f -regextype posix-extended \
            -regex '.*/[0-9a-f]{40}' -exec cp {} "fuzz/corpus/$t/" \;
        after=$(find "fuzz/corpus/$t" -type f -regextype posix-extended \
            -regex '.*/[0-9a-f]{40}' | wc -l)
        bytes=$(find "fuzz/corpus/$t" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
        printf '%-10s %8d %8d %10s\n' "$t" "$merged" "$after" "$((bytes / 1024)) KB"
    done
    exit 0
fi

run() {
    local t=$1
    mkdir -p "$build/corpus/$t" "$build/findings/$t"
    local status=0
    # -timeout: a run that takes longer is a hang; the outer timeout only
    # guards against the fuzzer itself not stopping.
    timeout $((seconds + 300)) "$build/fuzz/fuzz_$t" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
        "$build/corpus/$t" "fuzz/corpus/$t" >"$build/findings/$t.log" 2>&1 ||
        status=$?
    echo "$status" >"$build/findings/$t.status"
}

rm -rf "$build/findings"
mkdir -p "$build/findings"
running=0
for t in $targets; do
    [ -f "fuzz/${t}_fuzz.cpp" ] || { echo "fuzz: no target $t" >&2; exit 2; }
    if [ $running -ge 2 ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run "$t" &
    running=$((running + 1))
done
wait || true

failed=0
printf '%-10s %12s %8s %8s %8s  %s\n' target executions edges features corpus result
for t in $targets; do
    log=$build/findings/$t.log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
    cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\).*/\1/p')
    result=ok
    # slow-unit-* files only say that a run took over 10 s of wall time,
    # which a loaded machine causes; a hang is a timeout-* (over 20 s).
    findings=$(find "$build/findings/$t" -type f ! -name 'slow-unit-*' | head -1)
    if [ "$(cat "$build/findings/$t.status")" != 0 ] || [ -n "$findings" ]; then
        result="FOUND ${findings:-(see $log)}"
        failed=1
    fi
    printf '%-10s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" \
        "${ft:-?}" "${corp:-?}" "$result"
done
if [ $failed -ne 0 ]; then
    for t in $targets; do
        [ "$(cat "$build/findings/$t.status")" = 0 ] && continue
        echo "--- $t"
        grep -E 'fuzz: |ERROR|SUMMARY|runtime error|Test unit written' \
            "$build/findings/$t.log" | head -20
    done
    echo "fuzz: findings (see $build/findings)" >&2
    exit 1
fi
echo "fuzz: no findings in ${seconds} s a target"
