#!/bin/bash
# atari.sh - runs atari800 headless for a bounded stretch of emulated time,
# with a tape inserted and the keyboard driven by a generated event playback
# file, so that a cassette boot happens exactly as a person would do it.
#
# Usage:
#   atari.sh --machine xl|xlbasic|800|800basic [--nopatch] [--ntsc|--pal]
#            --tape IMAGE.cas --hdir DIR --seconds N [--esc-at S]
#            [--disk IMAGE.atr] [--wall S] [--log FILE] [--screen FILE]
#   atari.sh --machine ... [--nopatch] [--ntsc|--pal] --run PROG.xex
#            --hdir DIR --wall S [--log FILE]
#
#   --machine   xl: 800XL OS, BASIC off (OPTION held at power-on as well)
#               xlbasic: 800XL OS with BASIC on
#               800: 400/800 OS, no cartridge; 800basic: with the BASIC
#               cartridge.  The emulator's built-in AltirraOS ROMs are used.
#   --nopatch   real cassette timing (POKEY serial input, gaps, motor);
#               without it the emulator's SIO patch answers cassette reads.
#   --pal       the default; --ntsc for 60 Hz.
#   --tape      the CAS image, inserted as in a recorder with PLAY down.
#   --hdir      directory behind H1: (read-write); created if missing.  The
#               program under test writes its result there.
#   --seconds   emulated time, in seconds, that the run lasts: the playback
#               file is this long, and the emulator exits when it ends.
#   --esc-at    press ESC at this emulated second (e.g. to answer a notice).
#   --disk      a disk image in D1: as well.
#   --wall      wall-clock limit in seconds (default 30 + N/15; atari800
#               runs some thousands of frames a second here), enforced with
#               SIGKILL: the SIO patch can make atari800 spin and ignore
#               SIGTERM.  A tape run that stops making progress (a crashed
#               emulated CPU, a spinning SIO patch) is killed after 5 s.
#   --run       instead of a tape, start PROG.xex with atari800's own
#               binary loader.  The emulator cannot take a playback file
#               then, so the run lasts until --wall and is then killed;
#               that ending counts as normal.
#   --log       keep the emulator's output here (the per-frame "adler32
#               does not match" lines of the dummy screen checksums left
#               out).
#   --screen    write the text screen as it was near the end of the run to
#               FILE: RTCLOK (frames since power-on), the motor line
#               (PACTL) and the 24 lines of 40 characters at SAVMSC.  How:
#               a key is pressed 25 frames before the end, and the
#               emulator's monitor, with a breakpoint on the OS keyboard
#               interrupt handler (the built-in AltirraOS's), dumps memory
#               at every key press; the last dump wins.  If the program
#               has the keyboard interrupt off at the end, the dump is the
#               one from an earlier key (RTCLOK tells).
#
# Keyboard, frame by frame (a frame is 1/49.86 s PAL, 1/59.92 s NTSC):
# START is held for frames 0-89 (START and OPTION on `xl`, so that the XL
# OS leaves BASIC off), SPACE is pressed for frames 120-123 to answer the
# cassette boot's beep, ESC for four frames from --esc-at.
#
# Exit status: 0 when the run ended normally (the playback ran out, or the
# --wall limit in --run mode), 3 when a tape run was killed (stalled, or
# over the wall-clock limit), 2 on a usage error.  Every run gets its own
# config file, and nothing is read from or written to the home directory.
set -eu

usage() {
    sed -n '/^# Usage:/,/^#   --machine/p' "$0" | sed '$d' >&2
    exit 2
}

machine="" patch="" tv="-pal" tape="" hdir="" seconds="" escat="" wall=""
run="" log="" screen="" disk=()
while [ $# -gt 0 ]; do
    case "$1" in
    --machine) machine=$2; shift 2 ;;
    --nopatch) patch="-nopatch"; shift ;;
    --pal) tv="-pal"; shift ;;
    --ntsc) tv="-ntsc"; shift ;;
    --tape) tape=$2; shift 2 ;;
    --hdir) hdir=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --esc-at) escat=$2; shift 2 ;;
    --wall) wall=$2; shift 2 ;;
    --run) run=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --disk) disk=("$2"); shift 2 ;;
    *) echo "atari.sh: unknown argument: $1" >&2; usage ;;
    esac
done

# Console keys held at power-on: CONSOL bits are 0 when held (7 = none,
# 6 = START, 2 = START and OPTION).  kbdirq: where the built-in AltirraOS
# points VKEYBD, the keyboard interrupt handler (read from $0208 in the
# emulator's monitor).
case "$machine" in
xl) mflags="-xl -nobasic"; consol=2; kbdirq=FED1 ;;
xlbasic) mflags="-xl -basic"; consol=6; kbdirq=FED1 ;;
800) mflags="-atari -nobasic"; consol=6; kbdirq=FECF ;;
800basic) mflags="-atari -basic"; consol=6; kbdirq=FECF ;;
*) echo "atari.sh: --machine must be xl, xlbasic, 800 or 800basic" >&2; usage ;;
esac
[ -n "$hdir" ] || { echo "atari.sh: --hdir is required" >&2; usage; }
if [ -n "$run" ]; then
    [ -n "$wall" ] || { echo "atari.sh: --run needs --wall" >&2; usage; }
    [ -f "$run" ] || { echo "atari.sh: no such program: $run" >&2; exit 2; }
else
    [ -n "$tape" ] && [ -n "$seconds" ] || { echo "atari.sh: --tape and --seconds are required" >&2; usage; }
    [ -f "$tape" ] || { echo "atari.sh: no such tape image: $tape" >&2; exit 2; }
    [ -n "$wall" ] || wall=$((30 + seconds / 15))
fi
command -v atari800 >/dev/null || { echo "atari.sh: atari800 is not installed" >&2; exit 2; }

mkdir -p "$hdir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: >"$tmp/atari800.cfg"

# Frames per second of emulated time, rounded: 50 PAL, 60 NTSC.
if [ "$tv" = "-pal" ]; then fps=50; else fps=60; fi

media=()
if [ -n "$run" ]; then
    media=(-run "$run")
else
    # The playback file: a header line, a seed, then 8 lines a frame: key
    # code (-1 none; 33 SPACE, 28 ESC), shift, CONSOL; the two joystick
    # ports; the four triggers; a screen checksum, which the emulator only
    # compares and logs about.
    frames=$((seconds * fps))
    escframe=-1
    [ -z "$escat" ] || escframe=$(awk -v s="$escat" -v f="$fps" 'BEGIN { printf "%d", s * f }')
    dumpframe=-1
    [ -z "$screen" ] || dumpframe=$((frames - 25))
    awk -v frames="$frames" -v consol="$consol" -v escframe="$escframe" \
        -v dumpframe="$dumpframe" 'BEGIN {
        print "Atari800 event recording, version: 1"
        print 0
        for (f = 0; f < frames; f++) {
            key = -1; c = 7
            if (f < 90) c = consol
            if (f >= 120 && f < 124) key = 33
            if (escframe >= 0 && f >= escframe && f < escframe + 4) key = 28
            if (dumpframe >= 0 && f >= dumpframe && f < dumpframe + 2) key = 63
            printf "%d 0 %d \n255 \n255 \n1 \n1 \n1 \n1 \n00000000 \n", key, c
        }
    }' | gzip -1 >"$tmp/playback.gz"
    media=(-tape "$tape" -playback "$tmp/playback.gz" "${disk[@]}")
fi

# The monitor's commands for --screen: the breakpoint, then a dump and a
# continue for every key press (more pairs than there will be presses).
monitor=() stdin=/dev/null
if [ -n "$screen" ] && [ -z "$run" ]; then
    {
        echo "BPC $kbdirq"
        echo "CONT"
        for _ in $(seq 40); do
            echo "PIA"
            echo "WRITE 0000 FFFF $tmp/mem.bin"
            echo "CONT"
        done
    } >"$tmp/monitor"
    monitor=(-monitor) stdin=$tmp/monitor
fi

# shellcheck disable=SC2086
# The emulator runs in the background under `timeout -s KILL`, which makes
# itself the leader of a process group holding just itself and atari800.
# A watchdog kills that group early when a tape run stops making progress:
# the playback makes atari800 print a line a frame, and no new output for
# STALL seconds means it has stopped emulating -- the emulated CPU crashed
# (a CIM opcode; atari800 then sits in its crash menu forever) or the SIO
# patch spins on a bad gap.  The subshells keep the shell's "Killed"
# notices off the caller's terminal.
STALL=5
set +e
(
    (
        SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$tmp" \
            timeout -s KILL "$wall" atari800 -config "$tmp/atari800.cfg" -no-autosave-config \
            $mflags $tv $patch -nosound -turbo -H1 "$hdir" -hreadwrite "${media[@]}" \
            "${monitor[@]}" <"$stdin" >"$tmp/out" 2>&1 &
        echo $! >"$tmp/pgid"
        wait $!
        echo $? >"$tmp/status"
    ) &
    if [ -z "$run" ]; then
        last=-1 still=0
        while [ ! -e "$tmp/status" ]; do
            sleep 0.2
            size=$(stat -c %s "$tmp/out" 2>/dev/null || echo 0)
            if [ "$size" = "$last" ]; then still=$((still + 1)); else still=0 last=$size; fi
            if [ "$still" -ge $((STALL * 5)) ] && [ -s "$tmp/pgid" ]; then
                touch "$tmp/stalled"
                kill -KILL -- "-$(cat "$tmp/pgid")"
                break
            fi
        done
    fi
    wait
) 2>/dev/null
status=$(cat "$tmp/status" 2>/dev/null || echo 137)
set -e
# One "adler32 does not match" line a frame: how far the playback got.
played=$(grep -c '^adler32 does not match$' "$tmp/out" || true)
[ -z "$log" ] || grep -v '^adler32 does not match$' "$tmp/out" >"$log" || true

# The screen from the last dump: RTCLOK ($12 most significant), then the
# 40x24 text at SAVMSC ($58/$59), internal codes turned back into ATASCII
# and anything unprintable shown as '.'.
if [ -n "$screen" ]; then
    if [ -f "$tmp/mem.bin" ]; then
        # PACTL comes from the monitor's PIA command (a memory read of
        # $D302 does not show it): bit 3 set = motor off.
        pactl=$(sed -n 's/^PACTL= \([0-9A-F][0-9A-F]\) .*/\1/p' "$tmp/out" | tail -n 1)
        od -An -tu1 -v -w16 "$tmp/mem.bin" | awk -v pactl="$pactl" '
            { for (i = 1; i <= NF; i++) m[n++] = $i }
            END {
                clk = m[18] * 65536 + m[19] * 256 + m[20]
                scr = m[88] + 256 * m[89]
                motor = index("89ABCDEF", substr(pactl, 2, 1)) ? "off" : "on"
                printf "RTCLOK %d (frames since power-on), motor %s (PACTL $%s), screen at $%04X\n", clk, motor, pactl, scr
                for (r = 0; r < 24; r++) {
                    line = ""
                    for (c = 0; c < 40; c++) {
                        v = m[scr + r * 40 + c] % 128
                        if (v < 64) v += 32; else if (v < 96) v -= 64
                        line = line ((v >= 32 && v < 127) ? sprintf("%c", v) : ".")
                    }
                    sub(/ +$/, "", line)
                    print "|" line
                }
            }' >"$screen"
    else
        echo "no screen dump: the keyboard interrupt was never taken" >"$screen"
    fi
fi

if [ -n "$run" ]; then
    # Killed at the wall limit is the normal end of a --run.
    [ "$status" -eq 137 ] && exit 0
    echo "atari.sh: atari800 exited early with status $status" >&2
    grep -v '^adler32 does not match$' "$tmp/out" >&2 || true
    exit 3
fi
if [ -e "$tmp/stalled" ]; then
    echo "atari.sh: atari800 stopped emulating at frame $played of $frames (the emulated CPU" \
        "crashed, or the SIO patch spun); killed after ${STALL}s without progress" >&2
    exit 3
fi
if [ "$status" -eq 137 ]; then
    echo "atari.sh: atari800 did not finish $seconds emulated seconds within ${wall}s" \
        "(frame $played of $frames); killed" >&2
    exit 3
fi
# atari800 exits with 1 at the end of a playback whose screen checksums
# differed, which dummy checksums always do.
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    echo "atari.sh: atari800 failed with status $status" >&2
    grep -v '^adler32 does not match$' "$tmp/out" >&2 || true
    exit 3
fi
exit 0
