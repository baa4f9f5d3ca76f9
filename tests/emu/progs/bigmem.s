; bigmem.s - fills all the memory a program may use, for the loader's
; memory map: fill data from $0980 (just above the loader) to $BC1F (just
; below the screen of a 48K/64K machine without a cartridge), in four
; segments of odd sizes, with all the code in page 6.
;
; The run code checks every byte and writes "BIGMEM OK" or "BAD <address>"
; to H:RESULT.  The 256 bytes of page 6 leave no room for a time stamp.
;
; Built as `bigdata` (-D FIRST=$1000 -D CUT3=$9000 -D LIMIT=$9C00), it
; leaves $0700-$0FFF and the cartridge area alone: a data-heavy program
; that leaves room for a loader.

        .include "atari.inc"
        .include "result.inc"
        .include "fill.inc"

.ifndef FIRST
FIRST           = $0980                 ; the first byte a program may use
LIMIT           = $BC20                 ; the display list of the GR.0 screen
CUT3            = $A400
.endif
CUT1            = $2100                 ; where one fill segment ends and
CUT2            = $7800                 ; the next begins

        .code

; ---- page 6: all the code ---------------------------------------------------
        .word   $FFFF
        .word   seg_code, seg_code_end - 1
        .org    $0600
seg_code:

; run: the RUNAD entry.
.proc   run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        lda     #<LIMIT
        sta     verify_end
        lda     #>LIMIT
        sta     verify_end+1
        lda     #<FIRST
        ldx     #>FIRST
        jsr     verify
        bcc     bad
        lda     #<text_ok               ; (no res_print: its jumps
        ldx     #>text_ok               ; over the text cost bytes
        jsr     res_str                 ; page 6 does not have)
        jmp     end
bad:    jsr     res_bad                 ; the address, in A (low) and X
end:    jsr     res_end
park:   jmp     park
.endproc

text_ok:
        .asciiz "BIGMEM OK"

        .include "verify.inc"
        .include "result_routines.inc"
seg_code_end:
        .assert seg_code_end <= $0700, error, "bigmem's code must fit in page 6"

; ---- the fill -----------------------------------------------------------------
        .word   FIRST, CUT1 - 1
        .org    FIRST
        fill    FIRST, CUT1 - FIRST

        .word   $FFFF
        .word   CUT1, CUT2 - 1
        .org    CUT1
        fill    CUT1, CUT2 - CUT1

        .word   CUT2, CUT3 - 1
        .org    CUT2
        fill    CUT2, CUT3 - CUT2

        .word   RUNAD, RUNAD + 1
        .word   run

        .word   CUT3, LIMIT - 1
        .org    CUT3
        fill    CUT3, LIMIT - CUT3
