#!/bin/bash
# atari.sh - runs atari800 headless for a bounded stretch of emulated time,
# with a tape inserted and the keyboard driven by a generated event playback
# file, so that a cassette boot happens exactly as a person would do it.
#
# Usage:
#   atari.sh --machine xl|xlbasic|800|800basic [--nopatch] [--ntsc|--pal]
#            [--tape IMAGE.cas] --hdir DIR --seconds N [--esc-at S]
#            [--no-boot] [--type-at S TEXT]...
#            [--disk IMAGE.atr] [--wall S] [--log FILE] [--screen FILE]
#            [--screen-at S FILE] [--until NAME:SIZE]
#   atari.sh --machine ... [--nopatch] [--ntsc|--pal] --run PROG.xex
#            --hdir DIR --wall S [--log FILE] [--until NAME:SIZE]
#
#   --machine   xl: 800XL OS, BASIC off (OPTION held at power-on as well)
#               xlbasic: 800XL OS with BASIC on
#               800: 400/800 OS, no cartridge; 800basic: with the BASIC
#               cartridge.  The emulator's built-in AltirraOS ROMs are used.
#   --nopatch   real cassette timing (POKEY serial input, gaps, motor);
#               without it the emulator's SIO patch answers cassette reads.
#   --pal       the default; --ntsc for 60 Hz.
#   --tape      the CAS image, inserted as in a recorder with PLAY down
#               (without it the recorder is empty).
#   --hdir      directory behind H1: (read-write); created if missing.  The
#               program under test writes its result there.
#   --seconds   emulated time, in seconds, that the run lasts: the playback
#               file is this long, and the emulator exits when it ends.
#               "+N": N seconds after the last --type-at text is typed.
#   --esc-at    press ESC at this emulated second (e.g. to answer a notice).
#   --no-boot   power on as for BASIC: no console key held, no SPACE for a
#               boot beep (the machine starts its cartridge, or the
#               self-test / Memo Pad without one).
#   --type-at   type TEXT from this emulated second on, or from when the
#               text of the --type-at before it has been typed, whichever
#               is later; "+S": S seconds after that text has been typed.  Each line of TEXT (lines split at newlines) is
#               typed and ended with RETURN; an empty TEXT is RETURN alone
#               (to answer a beep).  Letters come out as capitals (the OS
#               starts in caps mode); the characters typeable are A-Z, 0-9,
#               space and  " # $ ( ) * + , - . / : ; < = > ? !
#               Repeatable.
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
#   --until     end the run as soon as the file NAME in the --hdir
#               directory holds SIZE bytes (the emulator is killed then;
#               a normal end): for a program that writes a known amount
#               and then runs on.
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
#   --dumps N   with --screen: the key N times, a second apart, the last
#               25 frames before the end: for a program that has its
#               interrupts off for long stretches (a turbo loader reading),
#               which takes a key only between them.
#   --screen-at S FILE   the screen as it was at emulated second S, as
#               --screen writes it, to FILE: a key pressed at S, the dump
#               of the first key press taken from then on (the frame of
#               each is counted in the emulator's output).  Taken more than
#               10 frames after S (the keyboard interrupt off meanwhile),
#               it is not the screen at S: FILE then says so and holds no
#               screen.
#
# Keyboard, frame by frame (a frame is 1/49.86 s PAL, 1/59.92 s NTSC):
# START is held for frames 0-89 (START and OPTION on `xl`, so that the XL
# OS leaves BASIC off), SPACE is pressed for frames 120-123 to answer the
# cassette boot's beep (neither with --no-boot), ESC for four frames from
# --esc-at.  Typing holds each key for 3 frames and releases it for 3;
# after RETURN it waits 25 frames, time for BASIC to take in the line (the
# pace that typed whole BASIC lines reliably).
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
run="" log="" screen="" disk=() noboot="" typing=() until= dumps=1 screenat="" screenatfile=""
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
    --no-boot) noboot=1; shift ;;
    --type-at) typing+=("$2" "$3"); shift 3 ;;
    --wall) wall=$2; shift 2 ;;
    --run) run=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --dumps) dumps=$2; shift 2 ;;
    --screen-at) screenat=$2 screenatfile=$3; shift 3 ;;
    --until) until=$2; shift 2 ;;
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
untilfile="" untilsize=""
if [ -n "$until" ]; then
    untilfile=$hdir/${until%:*} untilsize=${until##*:}
    case "$untilsize" in '' | *[!0-9]*)
        echo "atari.sh: --until needs NAME:SIZE" >&2; usage ;; esac
fi
if [ -n "$run" ]; then
    [ -n "$wall" ] || { echo "atari.sh: --run needs --wall" >&2; usage; }
    [ -f "$run" ] || { echo "atari.sh: no such program: $run" >&2; exit 2; }
    [ ${#typing[@]} -eq 0 ] || { echo "atari.sh: --type-at needs a playback, not --run" >&2; usage; }
else
    [ -n "$seconds" ] || { echo "atari.sh: --seconds is required" >&2; usage; }
    [ -z "$tape" ] || [ -f "$tape" ] || { echo "atari.sh: no such tape image: $tape" >&2; exit 2; }
    case "$seconds" in +*) [ ${#typing[@]} -gt 0 ] ||
        { echo "atari.sh: --seconds +N needs --type-at" >&2; usage; } ;; esac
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
    escframe=-1
    [ -z "$escat" ] || escframe=$(awk -v s="$escat" -v f="$fps" 'BEGIN { printf "%d", s * f }')
    atframe=-1
    [ -z "$screenat" ] || atframe=$(awk -v s="$screenat" -v f="$fps" 'BEGIN { printf "%d", s * f }')
    # The text to type, for awk: "T SECONDS" for each --type-at ("+S":
    # S seconds after the text before it), then "L TEXT" for each line.
    : >"$tmp/typing"
    for ((i = 0; i < ${#typing[@]}; i += 2)); do
        echo "T ${typing[i]}" >>"$tmp/typing"
        printf '%s\n' "${typing[i + 1]}" | sed 's/^/L /' >>"$tmp/typing"
    done
    # awk writes "FRAMES PRESSES" (the run's length, the keys typed) to
    # $tmp/counts for what follows.
    awk -v seconds="$seconds" -v fps="$fps" -v consol="$consol" -v escframe="$escframe" \
        -v screen="$screen" -v dumps="$dumps" -v noboot="$noboot" -v typing="$tmp/typing" -v atframe="$atframe" \
        -v counts="$tmp/counts" 'BEGIN {
        # Keyboard codes (decimal), SHIFT included as +64 for the
        # characters on a shifted key.
        split("A 63 B 21 C 18 D 58 E 42 F 56 G 61 H 57 I 13 J 1 K 5 L 0 " \
              "M 37 N 35 O 8 P 10 Q 47 R 40 S 62 T 45 U 11 V 16 W 46 X 22 " \
              "Y 43 Z 23 0 50 1 31 2 30 3 26 4 24 5 29 6 27 7 51 8 53 9 48 " \
              ", 32 . 34 ; 2 : 66 = 15 + 6 - 14 * 7 / 38 < 54 > 55 " \
              "\" 94 # 90 $ 88 ( 112 ) 114 ? 102 ! 95", kv, " ")
        for (i = 1; i in kv; i += 2) code[kv[i]] = kv[i + 1]
        code[" "] = 33
        # The schedule: key[f] for every frame a typed key is down.
        at = 0; n = 0
        while ((getline line < typing) > 0) {
            if (substr(line, 1, 2) == "T ") {
                s = substr(line, 3)
                if (s ~ /^\+/) { at += int(substr(s, 2) * fps); continue }
                start = int(s * fps)
                if (start > at) at = start
                continue
            }
            text = substr(line, 3)
            for (i = 1; i <= length(text); i++) {
                ch = substr(text, i, 1)
                if (!(ch in code)) {
                    print "atari.sh: --type-at: cannot type \"" ch "\"" > "/dev/stderr"
                    exit 2
                }
                for (k = 0; k < 3; k++) key[at + k] = code[ch]
                at += 6; n++
            }
            for (k = 0; k < 3; k++) key[at + k] = 12
            at += 3 + 25; n++
        }
        if (seconds ~ /^\+/) frames = at + int(substr(seconds, 2) * fps)
        else frames = int(seconds * fps)
        if (at > frames) {
            print "atari.sh: --type-at: the typing ends at frame " at ", after the run (" frames " frames)" > "/dev/stderr"
            exit 2
        }
        dumpframe = (screen != "") ? frames - 25 : -1
        print frames, n > counts
        print "Atari800 event recording, version: 1"
        print 0
        for (f = 0; f < frames; f++) {
            k = -1; c = 7
            if (!noboot && f < 90) c = consol
            if (!noboot && f >= 120 && f < 124) k = 33
            if (escframe >= 0 && f >= escframe && f < escframe + 4) k = 28
            if (f in key) k = key[f]
            for (d = 0; d < dumps; d++)
                if (dumpframe >= 0 && f >= dumpframe - d * int(fps) && f < dumpframe - d * int(fps) + 2) k = 63
            if (atframe >= 0 && f >= atframe && f < atframe + 2) k = 63
            printf "%d %d %d \n255 \n255 \n1 \n1 \n1 \n1 \n00000000 \n", k, (k >= 64), c
        }
    }' | gzip -1 >"$tmp/playback.gz"
    # awk's own status is lost in the pipe: a typing error left no counts.
    [ -s "$tmp/counts" ] || exit 2
    read -r frames presses <"$tmp/counts"
    [ -n "$wall" ] || wall=$((30 + frames / fps / 15))
    media=(-playback "$tmp/playback.gz" "${disk[@]}")
    [ -z "$tape" ] || media=(-tape "$tape" "${media[@]}")
fi

# The monitor's commands for --screen and --screen-at: the breakpoint,
# then a dump (mem.N.bin for the N-th) and a continue for every key press
# (more than there will be presses: the typed keys, and some to spare).
monitor=() stdin=/dev/null
if { [ -n "$screen" ] || [ -n "$screenat" ]; } && [ -z "$run" ]; then
    {
        echo "BPC $kbdirq"
        echo "CONT"
        for i in $(seq $((presses + 40))); do
            echo "PIA"
            echo "WRITE 0000 FFFF $tmp/mem.$i.bin"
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
    if [ -z "$run" ] || [ -n "$until" ]; then
        last=-1 still=0
        while [ ! -e "$tmp/status" ]; do
            sleep 0.2
            if [ -n "$until" ] && [ -s "$tmp/pgid" ] &&
                [ "$(stat -c %s "$untilfile" 2>/dev/null || echo 0)" -ge "$untilsize" ]; then
                touch "$tmp/reached"
                kill -KILL -- "-$(cat "$tmp/pgid")"
                break
            fi
            [ -z "$run" ] || continue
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

# A dump's screen: RTCLOK ($12 most significant), then the 40x24 text at
# SAVMSC ($58/$59), internal codes turned back into ATASCII and anything
# unprintable shown as '.'.  PACTL comes from the monitor's PIA command (a
# memory read of $D302 does not show it): bit 3 set = motor off.
# showdump N: the N-th dump's.
showdump() {
    pactl=$(sed -n 's/^PACTL= \([0-9A-F][0-9A-F]\) .*/\1/p' "$tmp/out" | sed -n "$1p")
    od -An -tu1 -v -w16 "$tmp/mem.$1.bin" | awk -v pactl="$pactl" '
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
        }'
}
taken=$(grep -c '^PACTL= ' "$tmp/out" || true)
if [ -n "$screen" ]; then
    if [ "$taken" -gt 0 ] && [ -f "$tmp/mem.$taken.bin" ]; then
        showdump "$taken" >"$screen"
    else
        echo "no screen dump: the keyboard interrupt was never taken" >"$screen"
    fi
fi
if [ -n "$screenat" ]; then
    # The frame of every dump: the emulator's lines a frame before it.
    taken=$(awk -v at="$atframe" '/^adler32 does not match$/ { f++ }
                /^PACTL= / { n++; if (f >= at) { print n, f; exit } }' "$tmp/out")
    read -r n f <<<"${taken:-0 -1}"
    if [ "$n" -gt 0 ] && [ "$f" -le $((atframe + 10)) ] && [ -f "$tmp/mem.$n.bin" ]; then
        showdump "$n" >"$screenatfile"
    elif [ "$n" -gt 0 ]; then
        echo "no screen at ${screenat} s: the key pressed then was taken $((f - atframe)) frames later" >"$screenatfile"
    else
        echo "no screen at ${screenat} s: the key pressed then was never taken" >"$screenatfile"
    fi
fi

[ ! -e "$tmp/reached" ] || exit 0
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
    echo "atari.sh: atari800 did not finish $((frames / fps)) emulated seconds within ${wall}s" \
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
