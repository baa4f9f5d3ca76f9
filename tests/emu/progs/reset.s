; reset.s - RESET after the program has started.  The run code writes
; "RAN" to H:RAN, fills the loader's area ($0700-$097F) with BRK opcodes,
; as a program that reuses that memory would, and then does what the RESET
; key does: it jumps to the OS's warm-start entry WARMSV.  A machine that
; went back into stale loader code would crash; a machine that restarts as
; at power-on boots the disk in D1: (coldboot.s), which writes "COLD START"
; to H:RESULT.

        .include "atari.inc"
        .include "result.inc"

START           = $2000
LOADER_AREA     = $0700                 ; the loader's own memory, 3 pages

        .code
        .word   $FFFF
        .word   seg, seg_end - 1
        .org    START
seg:

; run: the RUNAD entry.
.proc   run
        lda     #<ran
        ldx     #>ran
        jsr     res_open
        res_print "RAN"
        jsr     res_end
        lda     #$00                    ; BRK
        tax
@wipe:  sta     LOADER_AREA,x
        sta     LOADER_AREA + $100,x
        sta     LOADER_AREA + $200,x
        inx
        bne     @wipe
        jmp     WARMSV
.endproc

ran:    .byte   "H:RAN", ATEOL

        .include "result_routines.inc"
seg_end:

        .word   RUNAD, RUNAD + 1
        .word   run
