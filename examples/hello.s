; hello.s - the example program: prints a greeting on the screen and waits.
;
; Build: cl65 -t atari -C atari-asm-xex.cfg -o hello.xex hello.s
; (or: sh examples/build-hello.sh, which rebuilds the shipped hello.xex)

        .include "atari.inc"

        .export start

        .code
.proc   start
        ldx     #$00                    ; IOCB 0, the screen editor
        lda     #PUTREC
        sta     ICCOM,x
        lda     #<greeting
        sta     ICBAL,x
        lda     #>greeting
        sta     ICBAH,x
        lda     #<(greeting_end - greeting)
        sta     ICBLL,x
        lda     #>(greeting_end - greeting)
        sta     ICBLH,x
        jsr     CIOV
forever:
        jmp     forever
.endproc

        .rodata
greeting:
        .byte   "HELLO FROM TAPEFAB", ATEOL
greeting_end:
