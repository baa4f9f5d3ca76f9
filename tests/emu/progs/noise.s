; noise.s - a program whose data do not compress: 16 KiB at $2000-$5FFF
; from a 16-bit Galois LFSR (taps $B400, seed $ACE1, eight steps and its
; low byte per data byte; tests/emu/build-prog.sh writes the same bytes to
; noise.bin), and the code in page 6.
;
; The run code steps the same LFSR over the data and writes "NOISE OK" or
; "BAD <address>" to H:RESULT.
;
; With ZP_SIO (noisezp), a first segment loads $A0-$AF over SIO's page
; zero, $30-$3F, which the turbo reader uses (and SIO itself) for every
; block read after it: the program starts at a check of those bytes, which
; spoils the first data byte when one differs (the run code then writes
; "BAD 2000").

        .include "atari.inc"
        .include "result.inc"

DATA            = $2000
NOISE_LEN       = $4000
SEED            = $ACE1
TAPS            = $B4                   ; high byte; the low byte is 0

        .code
        .word   $FFFF
.ifdef ZP_SIO
        .word   STATUS, STATUS + 15
        .repeat 16, i
        .byte   $A0 + i
        .endrep
.endif
        .word   seg_code, seg_code_end - 1
        .org    $0600
seg_code:

; run: the RUNAD entry.  The LFSR lives in lfsr/lfsr+1, the pointer in the
; compare instruction's operand.
.proc   run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open

        lda     #<SEED
        sta     lfsr
        lda     #>SEED
        sta     lfsr+1
step:   ldx     #8                      ; eight steps
shift:  lsr     lfsr+1
        ror     lfsr
        bcc     same
        lda     lfsr+1
        eor     #TAPS
        sta     lfsr+1
same:   dex
        bne     shift
        lda     lfsr
cmpat:   cmp     DATA
        bne     bad
        inc     cmpat+1
        bne     step
        inc     cmpat+2
        lda     cmpat+2
        cmp     #>(DATA + NOISE_LEN)
        bne     step
        lda     #<text_ok
        ldx     #>text_ok
        jsr     res_str
        jmp     end
bad:    lda     cmpat+1
        ldx     cmpat+2
        jsr     res_bad
end:    jsr     res_end
park:   jmp     park
.endproc

text_ok:
        .asciiz "NOISE OK"
lfsr:   .word   0

        .include "result_routines.inc"
seg_code_end:
        .assert seg_code_end <= $0700, error, "noise's code must fit in page 6"

        .word   DATA, DATA + NOISE_LEN - 1
        .incbin "noise.bin"

.ifdef ZP_SIO
; The check of SIO's page zero, run first (page 5 is free by then): a
; byte that differs spoils the first data byte, so that run reports
; "BAD 2000".
        .word   zpcheck, zpcheck_end - 1
        .org    $0580
zpcheck:
        ldx     #15
@byte:  txa
        ora     #$A0
        cmp     STATUS,x
        bne     @bad
        dex
        bpl     @byte
        jmp     run
@bad:   inc     DATA
        jmp     run
zpcheck_end:

        .word   RUNAD, RUNAD + 1
        .word   zpcheck
.else
        .word   RUNAD, RUNAD + 1
        .word   run
.endif
