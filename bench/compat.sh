#!/bin/bash
# compat.sh - do real programs start from our tapes as from a disk loader?
#
# For every binary-load file in DIR (*.xex, *.com, *.exe, *.obj, any case):
# append a memory probe (bench/compat-probe.s, placed by `xexprobe plan`
# in a page the file does not load into, high up) that, where the program
# would start, writes $0000-$BFFF to H:DUMP once and then jumps to the
# program.  Load that file three ways in atari800 (XL OS, no BASIC, PAL):
# with the emulator's own loader (`-run`, the reference), and from tapes
# made by tapefab, a default one and a /z one, with real cassette timing
# (`-nopatch`).  Each run ends as soon as the dump is whole.  Then compare
# the dumps at every address the file's segments load (page zero from $80,
# $0400-$BFFF; the probe's own bytes are never among them).
#
# One line a file, then a summary: for each kind of tape "identical",
# "differs at N of M bytes" with the first ones (address, reference/tape),
# "never started" (no whole dump within the tape's play time and the
# reference's time to start plus a margin), or "refused" with tapefab's
# error.  A file the reference does not start ("reference never started")
# or that is no binary-load file is counted apart.
#
# Usage: bench/compat.sh DIR [options] [-- TAPEFAB-OPTION...]
#   --jobs N        files run in parallel (default 2)
#   --build DIR     where tapefab and xexprobe are (default build)
#   --tapefab PATH  this tapefab instead of the build's
#   --kind NAME=OPTIONS
#                   the tapes to make, each with its tapefab options
#                   (repeatable; default: "default=" and "/z=/z")
#   --only PATTERN  only files whose name matches the shell pattern
#   --keep DIR      keep every file made (probed file, tapes, dumps,
#                   listings, emulator logs) in DIR/NAME/
#   --margin S      emulated seconds a tape run gets beyond its play time
#                   and the reference's start (default 60)
#   --ref-wall S    wall-clock seconds the reference may take to start the
#                   program (default 10)
#   TAPEFAB-OPTION  given to tapefab for every kind of tape, after the
#                   kind's own (e.g. a placement option)
#
# Needs ca65, ld65 (cc65) and atari800; tapefab and xexprobe from the build
# (`cmake --build build`).  It reads DIR only.  Exit status 0 when it ran,
# whatever it found; 2 on a usage error.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
    sed -n '/^# Usage:/,/^# Needs/p' "$0" | sed '$d' >&2
    exit 2
}

# The run of one file (this script calls itself for each, in parallel):
# works in $WORK/NAME, writes the file's line to $RESULTS/NAME, and to
# $RESULTS/NAME.kinds a line "KIND OUTCOME" for each kind of tape
# (identical, differs, never, refused).
if [ "${1:-}" = "--one" ]; then
    file=$2
    name=$(basename "$file")
    result=$RESULTS/$name work=$WORK/$name
    trap 'echo "compat: done $name" >&2' EXIT
    shift 2
    kinds=()
    while [ "$1" != "--" ]; do kinds+=("$1"); shift; done
    shift
    extra=("$@")
    atari=$root/tests/emu/atari.sh
    mkdir -p "$work"
    cd "$work"
    DUMP=49152

    if ! plan=$("$BUILD/xexprobe" plan "$file" 2>plan.err); then
        echo "$name  not probed: $(sed 's/^xexprobe: //; s/^[^:]*: //' plan.err)" >"$result"
        exit 0
    fi
    read -r page cut other <<<"$plan"
    # probe PAGE: the file with the probe at PAGE, loaded by atari800's
    # own loader (the reference); fails when no whole dump came out.
    probe() {
        ca65 -t atari -D PROBE="\$${1}00" -l probe.lst \
            -o probe.o "$root/bench/compat-probe.s"
        ld65 -C "$root/tests/emu/progs/xex.cfg" -o probe.bin probe.o
        head -c "$cut" "$file" >probed.xex
        cat probe.bin >>probed.xex
        rm -rf ref
        bash "$atari" --machine xl --run probed.xex --hdir ref --wall "$REFWALL" \
            --until DUMP:$DUMP --log ref.log || true
        [ "$(stat -c %s ref/DUMP 2>/dev/null || echo 0)" -eq $DUMP ]
    }
    # The probe's other page, when it does not run from the first: an
    # init routine may have left something there.
    line="$name "
    if ! probe "$page"; then
        if [ "$other" = - ] || ! probe "$other"; then
            echo "$name  reference never started" >"$result"
            exit 0
        fi
        line+=" (probe at \$${other}00)"
    fi
    # RTCLOK as the probe stopped it ($12 most significant): when the
    # reference started the program, in frames from power-on.
    refframes=$(od -An -tu1 -j 18 -N 3 ref/DUMP | awk '{ print $1 * 65536 + $2 * 256 + $3 }')

    outcome() { line+=" $1: $2;"; echo "$1 ${2%% *}" >>"$result.kinds"; }
    for kind in "${kinds[@]}"; do
        label=${kind%%=*}
        read -ra opts <<<"${kind#*=}"
        tag=${label//\//}     # for file names: "z" for "/z"
        tape=tape-$tag.cas
        rm -rf "dump-$tag"
        set +e
        "$TAPEFAB" probed.xex "$tape" /v "${opts[@]}" "${extra[@]}" >"list-$tag.txt" 2>&1
        status=$?
        set -e
        if [ $status -ne 0 ]; then
            why=$(sed -n 's/^Error - //p' "list-$tag.txt" | head -n 1)
            outcome "$label" "refused (${why:-tapefab failed with status $status})"
            continue
        fi
        play=$(sed -n 's/^Tape: \([0-9]*\):\([0-9]*\)$/\1 \2/p' "list-$tag.txt" |
            awk '{ print $1 * 60 + $2 }')
        seconds=$((${play:-0} + refframes / 50 + MARGIN))
        bash "$atari" --machine xl --nopatch --tape "$tape" --hdir "dump-$tag" \
            --seconds "$seconds" --until DUMP:$DUMP --log "run-$tag.log" \
            2>"run-$tag.err" || true
        size=$(stat -c %s "dump-$tag/DUMP" 2>/dev/null || echo 0)
        # Why: the CPU stopped (a crash), or the time ran out.
        if grep -q 'stopped emulating' "run-$tag.err"; then
            why="the emulated CPU stopped at $(sed -n 's/.*stopped emulating at frame \([0-9]*\).*/frame \1/p' "run-$tag.err")"
        else
            why="nothing within $seconds s"
        fi
        if [ "$size" -eq 0 ]; then
            outcome "$label" "never started ($why)"
        elif [ "$size" -ne $DUMP ]; then
            outcome "$label" "never started (the dump cut short at $size bytes; $why)"
        else
            outcome "$label" "$("$BUILD/xexprobe" compare "$file" ref/DUMP "dump-$tag/DUMP" || true)"
        fi
    done
    echo "${line%;}" >"$result"
    exit 0
fi

[ $# -ge 1 ] || usage
dir=$1
shift
jobs=2 build=build tapefab="" keep="" only="*" margin=60 refwall=10 kinds=() extra=()
while [ $# -gt 0 ]; do
    case "$1" in
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --tapefab) tapefab=$2; shift 2 ;;
    --kind) kinds+=("$2"); shift 2 ;;
    --only) only=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --margin) margin=$2; shift 2 ;;
    --ref-wall) refwall=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "compat: unknown argument: $1" >&2; usage ;;
    esac
done
[ -d "$dir" ] || { echo "compat: no such directory: $dir" >&2; exit 2; }
[ ${#kinds[@]} -gt 0 ] || kinds=("default=" "/z=/z")
for k in "${kinds[@]}"; do
    case "$k" in *=*) ;; *) echo "compat: --kind needs NAME=OPTIONS" >&2; usage ;; esac
done
for tool in ca65 ld65 atari800; do
    command -v $tool >/dev/null || { echo "compat: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
BUILD=$(realpath "$build")
TAPEFAB=$(realpath "${tapefab:-$build/tapefab}")
for tool in "$TAPEFAB" "$BUILD/xexprobe"; do
    [ -x "$tool" ] || { echo "compat: no $tool (cmake --build $build)" >&2; exit 2; }
done
export BUILD TAPEFAB MARGIN=$margin REFWALL=$refwall

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
WORK=$tmp/work
[ -z "$keep" ] || { mkdir -p "$keep"; WORK=$(realpath "$keep"); }
RESULTS=$tmp/results
mkdir -p "$RESULTS"
export WORK RESULTS

files=()
shopt -s nullglob nocaseglob
for f in "$dir"/*.xex "$dir"/*.com "$dir"/*.exe "$dir"/*.obj; do
    # shellcheck disable=SC2053
    [[ $(basename "$f") == $only ]] && files+=("$(realpath "$f")")
done
shopt -u nullglob nocaseglob
[ ${#files[@]} -gt 0 ] || { echo "compat: no binary-load files in $dir" >&2; exit 2; }

start=$(date +%s)
echo "compat: ${#files[@]} files, $jobs at a time; tapes:$(printf ' %s' "${kinds[@]%%=*}")${extra[*]:+; tapefab options: ${extra[*]}}" >&2
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -I{} \
    bash "$0" --one {} "${kinds[@]}" -- "${extra[@]}"

for f in "${files[@]}"; do
    r=$RESULTS/$(basename "$f")
    if [ -s "$r" ]; then cat "$r"; else echo "$(basename "$f")  harness failed"; fi
done | tee "$tmp/all"

# The summary: the reference's count, then each kind's.
total=${#files[@]}
notref=$(grep -c '  reference never started$' "$tmp/all" || true)
notprobed=$(grep -c '  not probed: \|  harness failed$' "$tmp/all" || true)
summary="$total files: $((total - notref - notprobed)) started by atari800's loader, $notref not, $notprobed not probed"
for k in "${kinds[@]}"; do
    l=${k%%=*}
    summary+=$(cat "$RESULTS"/*.kinds 2>/dev/null | awk -v l="$l" '
        $1 == l { n[$2]++ }
        END { printf "; %s: %d identical, %d differ, %d never started, %d refused", l,
              n["identical"], n["differs"], n["never"], n["refused"] }')
done
echo "$summary"
echo "compat: $(($(date +%s) - start)) s" >&2
