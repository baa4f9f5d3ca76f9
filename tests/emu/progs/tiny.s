; tiny.s - a program shorter than one record: the tape file is a single
; partial record (its byte count in the last data byte) and the end-of-file
; record.  The run code checks that the segment's last byte arrived and
; writes "TINY OK" (or "TINY NO") to H:RESULT with one CIO PUT.
;
; Built with -D ZP_FIRST (tinyzp): the file sets no run address and its
; first segment lies in page zero, a jump to the run code; the main segment
; begins with an endless loop, so only a start at the first segment's
; address works.

        .include "atari.inc"

START           = $2000
LAST_MARK       = $5A                   ; the segment's last byte

        .code
        .word   $FFFF
.ifdef ZP_FIRST
        .word   zpseg, zpseg_end - 1
        .org    $0080
zpseg:  jmp     run
zpseg_end:
.endif
        .word   seg, seg_end - 1
        .org    START
seg:
.ifdef ZP_FIRST
wrong:  jmp     wrong                   ; the first segment's start is $0080
.endif

; run: the RUNAD entry.
.proc   run
        ldx     #$10                    ; IOCB 1: OPEN "H:RESULT" for writing
        lda     #OPEN
        sta     ICCOM,x
        lda     #<name
        sta     ICBAL,x
        lda     #>name
        sta     ICBAH,x
        lda     #8
        sta     ICAX1,x
        jsr     CIOV
        ldy     #text_ok - texts        ; the last byte decides the text
        lda     last
        cmp     #LAST_MARK
        beq     put
        ldy     #text_bad - texts
put:    tya
        clc
        adc     #<texts
        ldx     #$10
        sta     ICBAL,x
        lda     #>texts
        adc     #0
        sta     ICBAH,x
        lda     #8                      ; both texts are 8 bytes
        sta     ICBLL,x
        lda     #0
        sta     ICBLH,x
        lda     #PUTCHR
        sta     ICCOM,x
        jsr     CIOV
        ldx     #$10
        lda     #CLOSE
        sta     ICCOM,x
        jsr     CIOV
park:   jmp     park
.endproc

name:   .byte   "H:RESULT", ATEOL
texts:
text_ok:
        .byte   "TINY OK", ATEOL
text_bad:
        .byte   "TINY NO", ATEOL
last:   .byte   LAST_MARK
seg_end:

.ifndef ZP_FIRST
        .word   RUNAD, RUNAD + 1
        .word   run
.endif

        .assert text_bad - text_ok = 8, error, "the texts must be 8 bytes"
