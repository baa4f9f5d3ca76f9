; lowmem.s - memory the loader leaves to programs, and memory it keeps.
;
; Built as `lowmem`: a segment fills the OS cassette buffer, $03FD-$047F,
; with a pattern; the run code checks it and writes "LOWMEM OK" (or
; "LOWMEM BAD") to H:RESULT.  The loader reads its records elsewhere, so
; the pattern must arrive whole.
;
; Built as `overlap` (-D OVERLAP): one more segment lies over the default
; loader's own memory ($0900-$090F); that loader must refuse it, and nothing
; runs.  The fast loader moves out of its way: the run code checks it too.

        .include "atari.inc"
        .include "result.inc"

START           = $2000
LOW_FIRST       = $03FD                 ; the OS cassette buffer
LOW_LAST        = $047F
OVER_FIRST      = $0900                 ; inside the loader's $0700-$097F

        .code
        .word   $FFFF
        .word   seg, seg_end - 1
        .org    START
seg:

; run: the RUNAD entry.  The pattern is byte i = i xor $5A.
.proc   run
        ldx     #0
@check: txa
        eor     #$5A
        cmp     LOW_FIRST,x
        bne     bad
        inx
        cpx     #LOW_LAST - LOW_FIRST + 1
        bne     @check
.ifdef OVERLAP
        ldx     #15                     ; and the segment over $0900, when
@over:  lda     OVER_FIRST,x            ; a loader lets it load
        cmp     #$EA
        bne     bad
        dex
        bpl     @over
.endif
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        res_print "LOWMEM OK"
        jmp     close
bad:    lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        res_print "LOWMEM BAD"
close:  jsr     res_end
park:   jmp     park
.endproc

        .include "result_routines.inc"
seg_end:

        .word   LOW_FIRST, LOW_LAST
        .repeat LOW_LAST - LOW_FIRST + 1, i
        .byte   i ^ $5A
        .endrep

.ifdef OVERLAP
        .word   OVER_FIRST, OVER_FIRST + 15
        .res    16, $EA
.endif

        .word   RUNAD, RUNAD + 1
        .word   run
