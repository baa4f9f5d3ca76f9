; clock.s - a program whose init routine writes the time into its own
; loaded bytes: RTCLOK ($12-$14, frames since power-on) into `stamp`,
; $2000-$2002.  A
; load from tape starts it seconds later than atari800's own loader does,
; so those three bytes must differ where the compatibility benchmark
; compares the two (tests/emu/run-compat.sh), and nothing else may.  The
; program itself then waits for ever.

        .include "atari.inc"

START           = $2000

        .code
        .word   $FFFF
        .word   seg, seg_end - 1
        .org    START
seg:
stamp:  .byte   $00, $00, $00

; run: the RUNAD entry.
.proc   run
wait:   jmp     wait
.endproc

; init: RTCLOK into `stamp`, most significant byte first.
.proc   init
        ldx     #2
@copy:  lda     RTCLOK,x
        sta     stamp,x
        dex
        bpl     @copy
        rts
.endproc

seg_end:
        .assert stamp = START, error, "run-compat.sh expects the stamp at $2000"

        .word   INITAD, INITAD + 1
        .word   init
        .word   RUNAD, RUNAD + 1
        .word   run
