; vectors.s - RUNAD and INITAD written a byte at a time.
;
; The loaders preset RUNAD to the first segment's start ($2080 here) and
; clear INITAD's high byte before each segment; the byte a segment does
; not write keeps its value.  The file, after its first segment at $2080:
;
;   $02E3 = $31 alone: init at $3100 (INITAD's low byte is 0 at boot);
;   $02E2 = $40 alone: no init (its high byte was cleared);
;   $02E3 = $32 alone: init at $3240 (the low byte written before);
;   $02E1 = $30 alone: the program starts at $3080.
;
; Each init counts its calls; the run code at $3080 writes "VECTORS OK" to
; H:RESULT when each was called once, else "VECTORS BAD" and the counts.
; Starts at $2080 or $3000 (the high or low byte lost) write "RUN 2080" or
; "RUN 3000".
;
; Built with -D ZERO_FIRST (zerofirst): two chunks at $0000-$0001 and
; $0000-$0003 come first, as cc65 writes them, so that RUNAD's preset is
; $0000; the file then writes all of RUNAD.

        .include "atari.inc"
        .include "result.inc"

        .code
        .word   $FFFF
.ifdef ZERO_FIRST
        .word   $0000, $0001
        .byte   $00, $00
        .word   $0000, $0003
        .byte   $00, $00, $00, $00
.endif
        .word   seg_first, seg_first_end - 1
        .org    $2080
seg_first:
.proc   wrong2080
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        res_print "RUN 2080"
        jsr     res_end
park:   jmp     park
.endproc
seg_first_end:

        .word   seg_main, seg_main_end - 1
        .org    $3000
seg_main:
.proc   wrong3000
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        res_print "RUN 3000"
        jsr     res_end
park:   jmp     park
.endproc
        .res    $3080 - *, $00
.proc   run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        lda     calls1
        cmp     #1
        bne     bad
        lda     calls2
        cmp     #1
        bne     bad
        res_print "VECTORS OK"
        jmp     end
bad:    res_print "VECTORS BAD "
        lda     calls1
        jsr     res_hex
        lda     calls2
        jsr     res_hex
end:    jsr     res_end
park:   jmp     park
.endproc
calls1: .byte   0
calls2: .byte   0
        .res    $3100 - *, $00
init1:  inc     calls1
        rts
        .res    $3240 - *, $00
init2:  inc     calls2
        rts
        .include "result_routines.inc"
seg_main_end:

        .word   INITAD + 1, INITAD + 1
        .byte   >init1
        .word   INITAD, INITAD
        .byte   <init2
        .word   INITAD + 1, INITAD + 1
        .byte   >init2
.ifdef ZERO_FIRST
        .word   RUNAD, RUNAD + 1
        .word   run
.else
        .word   RUNAD + 1, RUNAD + 1
        .byte   >run
.endif
        .assert <init1 = 0 && <run = <wrong2080 && >run = >wrong3000, error, "layout"
