#!/bin/bash
# rectest.sh - does the recorder test tape tell the truth?  For every set
# of the recorder model (the nominal set and every corner) and two ways of
# playing, the test tape (tapefab --test-tape) and then, at every rate it
# tries, a program's turbo tape at that rate (tools/turborate) go through
# the whole chain: tapewav, then
#   clean     nothing (a phone or a computer played into the recorder:
#             no wow, flutter or noise)
#   degraded  the tape 4 % slow and speeding up (or 4 % fast and slowing
#             down) with wow and flutter (wavwarp), a cheap recorder's
#             band, white noise 20 dB under the tones (new every run) and
#             8-bit audio (sox)
# then tapescan --recorder=SET and atari800 with real cassette timing.
# The test tape's screen gives each rate's verdict (READS, READS with too
# little margin: LOW, or FAILS) and margin; the program must load where
# it says READS and fail where it says FAILS (LOW promises neither).  When
# its first stage says that no turbo tape reads (its last record or
# block 0 failed), plain /t's program must fail.
# Target: no rate READS whose program fails, none FAILS whose program
# loads.
#
# The last line of the test tape's screen names the rate to use: its
# program must load too (when it is named "with little margin", a failure
# is counted apart).  Exit status 1 when a verdict is contradicted.
#
# Usage: bench/rectest.sh [path/to/build]
#   PROG=noise   the program (noise: 17 blocks of 1 KB that do not compress)
#   SETS="nominal 1 ... 21", HOW="clean degraded", JOBS=4
#   NOISE=fixed  the same noise every run (for a test), not new noise
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")
prog=${PROG:-noise}
jobs=${JOBS:-4}
read -ra sets <<<"${SETS:-nominal $(seq -s " " 21)}"
read -ra hows <<<"${HOW:-clean degraded}"
fresh=--fresh-noise
[ "${NOISE:-}" != fixed ] || fresh=
. "$root/tests/emu/expect.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# chain SET HOW WORK ARGS...: one run of run-scenario.sh through the chain.
chain() {
    local set=$1 how=$2 work=$3
    shift 3
    local audio=(--via-audio "vol 1")
    if [ "$how" = degraded ]; then
        case $set in
        nominal | *[13579]) warp="--speed=0.96 --drift=0.04 --wow=0.005:1 --wow=0.005:10" ;;
        *) warp="--speed=1.04 --drift=-0.04 --wow=0.005:1 --wow=0.005:10" ;;
        esac
        audio=(--warp "$warp" --via-audio "sinc 300-7000" --noise-db 20 $fresh --bits 8)
    fi
    bash "$root/tests/emu/run-scenario.sh" --tapefab "$build/tapefab" \
        --tapewav "$build/tapewav" --tapescan "$build/tapescan" \
        --wavwarp "$build/wavwarp" "${audio[@]}" \
        --scan-opts "--recorder=$set" --work "$work" --machine xl --nopatch \
        --unchecked "$@"
}

# one SET HOW: a line "SET HOW rate:verdict:margin:loads ..." in $tmp/SET.HOW.
one() {
    local set=$1 how=$2 w=$tmp/$1.$2 line
    chain "$set" "$how" "$w.test" --test-tape --expect-screen "RATE" >/dev/null 2>&1 || true
    line="$set $how"
    if grep -q 'TURBO FAILS: BOOT AGAIN' "$w.test/screen.txt" 2>/dev/null; then
        loads=no
        chain "$set" "$how" "$w.t" --prog "$prog" --opt /t \
            --expect "$want" >/dev/null 2>&1 && loads=yes
        echo "$line noturbo $loads" >"$tmp/$set.$how"
        rm -rf "$w.test" "$w.t"
        return
    fi
    if ! grep -q '/T=' "$w.test/screen.txt" 2>/dev/null; then
        echo "$line noboot" >"$tmp/$set.$how"
        rm -rf "$w.test"
        return
    fi
    while read -r rate verdict margin; do
        loads=no
        chain "$set" "$how" "$w.$rate" --prog "$prog" --opt "/t=$rate" \
            --expect "$want" >/dev/null 2>&1 && loads=yes
        line="$line $rate:$verdict:$margin:$loads"
        rm -rf "$w.$rate"
    done < <(sed -n 's/^|  \/T=\([0-9]*\) \(READS\|FAILS\)\(, \(-\{0,1\}[0-9]*\)% MARGIN\)\{0,1\}\(: TOO LOW\)\{0,1\}.*/\1 \2\5 \4/p' \
        "$w.test/screen.txt" | sed 's/READS: TOO LOW/LOW/')
    # The rate named: "USE /T=N", or plain "USE /T" (the first rate's),
    # with or without margin.
    use=$(sed -n 's/^|  USE \/T=\([0-9]*\).*/\1/p' "$w.test/screen.txt")
    if [ -z "$use" ] && grep -q '^|  USE /T[ :]' "$w.test/screen.txt"; then
        use=$(sed -n 's/^|  \/T=\([0-9]*\) .*/\1/p' "$w.test/screen.txt" | head -n 1)
        ! grep -q 'LITTLE MARGIN' "$w.test/screen.txt" || use="$use+little"
    fi
    echo "$line use:${use:-none}" >"$tmp/$set.$how"
    rm -rf "$w.test"
}
want=${expect[$prog]}
export -f one chain
export root build prog tmp want fresh

for set in "${sets[@]}"; do
    for how in "${hows[@]}"; do echo "$set $how"; done
done | xargs -P "$jobs" -L 1 bash -c 'one "$0" "$1"'

# The table: a row a set and way of playing, a column a rate.
rates=$(cat "$tmp"/*.* | tr ' ' '\n' | sed -n 's/^\([0-9]*\):.*/\1/p' | sort -nu | tr '\n' ' ')
printf '| set | playing |'
for r in $rates; do printf ' %s |' "$r"; done
printf ' the tape says |\n|---|---|'
for r in $rates; do printf -- '---|'; done
echo '---|'
agree=0 falsegood=0 falsebad=0 low=0 noboot=0 usebad=0 littlebad=0 noturbo=0
for set in "${sets[@]}"; do
    for how in "${hows[@]}"; do
        read -ra f <"$tmp/$set.$how"
        printf '| %s | %s |' "$set" "$how"
        if [ "${f[2]}" = noboot ]; then
            printf ' (the test tape did not boot) |\n'
            noboot=$((noboot + 1))
            continue
        fi
        if [ "${f[2]}" = noturbo ]; then
            noturbo=$((noturbo + 1))
            if [ "${f[3]}" = yes ]; then
                printf ' (no turbo tape reads: /t loads **WRONG**) |\n'
                falsebad=$((falsebad + 1))
            else
                printf ' (no turbo tape reads: /t fails) |\n'
                agree=$((agree + 1))
            fi
            continue
        fi
        use=${f[-1]#use:} useloads="" little=""
        case $use in *+little) use=${use%+little} little=", little margin" ;; esac
        for cell in "${f[@]:2}"; do
            case $cell in use:*) continue ;; esac
            IFS=: read -r rate verdict margin loads <<<"$cell"
            [ "$rate" != "$use" ] || useloads=$loads
            case $verdict:$loads in
            READS:yes | FAILS:no) agree=$((agree + 1)) mark="" ;;
            READS:no) falsegood=$((falsegood + 1)) mark=" **WRONG**" ;;
            FAILS:yes) falsebad=$((falsebad + 1)) mark=" **WRONG**" ;;
            *) low=$((low + 1)) mark="" ;;
            esac
            printf ' %s%s, %s%s |' "$verdict" "${margin:+ $margin%}" \
                "$([ "$loads" = yes ] && echo loads || echo fails)" "$mark"
        done
        if [ "$use" = none ]; then
            printf ' /z |\n'
        elif [ "$useloads" = yes ]; then
            printf ' /t=%s%s |\n' "$use" "$little"
        elif [ -n "$little" ]; then
            printf ' /t=%s%s, failed |\n' "$use" "$little"
            littlebad=$((littlebad + 1))
        else
            printf ' /t=%s **WRONG** |\n' "$use"
            usebad=$((usebad + 1))
        fi
    done
done
echo
echo "rectest: $agree verdicts the program's load bears out, $falsegood READS that failed," \
    "$falsebad FAILS that loaded, $usebad rates named whose program failed (target 0, 0 and 0)," \
    "$low LOW, $littlebad named with little margin that failed, $noturbo said no turbo tape reads," \
    "$noboot did not boot"
[ $((falsegood + falsebad + usebad + noboot)) -eq 0 ]
