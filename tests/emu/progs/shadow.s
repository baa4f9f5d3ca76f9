; shadow.s - a program whose first segment lies over the OS's serial-port
; and display shadows, $022C-$0233, and starts there (it sets no run
; address: the first segment's start is the run address).
;
;   $022C-$022E  CDTMF4, INTEMP, CDTMF5: a JMP to the run code
;   $022F        SDMCTL: narrow playfield, display list DMA on
;   $0230-$0231  SDLSTL: a display list of the program's own
;   $0232        SSKCTL: a value of the program's own
;   $0233        LCOUNT
;
; A disk loader ends with these bytes as loaded.  A tape loader reads more
; records through SIO after they are in place (the code segment after
; them spans several records, and the end-of-file record follows), and the
; OS's serial I/O uses two of them: SIO's timer set-up writes INTEMP (the
; JMP's operand: the program then starts at the wrong place), and SIO sets
; SKCTL from SSKCTL (this value stops the read).  The run code copies the
; eight bytes before it calls CIO and writes "SHADOW OK" to H:RESULT when
; all are as loaded, or "SHADOW BAD" and the eight bytes it found, in hex.

        .include "atari.inc"
        .include "result.inc"

START           = $2000
SHADOW          = $022C                 ; CDTMF4
SDMCTL_VALUE    = $21                   ; narrow playfield, display list DMA
SSKCTL_VALUE    = $D0                   ; forced break, serial mode 5: given
                                        ; to SIO, a cassette read never ends
LCOUNT_VALUE    = $5A
PAD             = 300                   ; the code segment spans records

        .code
        .word   $FFFF
        .word   shadow, shadow_end - 1
        .org    SHADOW
shadow:
        jmp     run                     ; CDTMF4, INTEMP, CDTMF5
        .assert * = SDMCTL, error, "SDMCTL"
        .byte   SDMCTL_VALUE
        .assert * = SDLSTL, error, "SDLSTL"
        .word   dlist
        .assert * = SSKCTL, error, "SSKCTL"
        .byte   SSKCTL_VALUE
        .byte   LCOUNT_VALUE            ; LCOUNT
shadow_end:
        SHADOW_LEN = shadow_end - shadow

        .word   seg, seg_end - 1
        .org    START
seg:

; run: the run address's target.  It copies the shadows first: CIO must
; not get to change them before they are checked.
.proc   run
        ldx     #SHADOW_LEN - 1
@copy:  lda     SHADOW,x
        sta     found,x
        dex
        bpl     @copy
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        ldx     #SHADOW_LEN - 1
@check: lda     found,x
        cmp     expect,x
        bne     bad
        dex
        bpl     @check
        res_print "SHADOW OK"
        jmp     close
bad:    res_print "SHADOW BAD"
        ldx     #0
@dump:  stx     index
        lda     #' '
        jsr     res_putc
        ldx     index
        lda     found,x
        jsr     res_hex
        ldx     index
        inx
        cpx     #SHADOW_LEN
        bne     @dump
close:  jsr     res_end
park:   jmp     park
.endproc

        .include "result_routines.inc"

; The display list SDLSTL points at: blank lines and a jump back to its
; start at the vertical blank.
dlist:  .byte   DL_BLK8, DL_BLK8, DL_BLK8
        .byte   DL_JVB
        .word   dlist

; The shadows as loaded.
expect: jmp     run
        .byte   SDMCTL_VALUE
        .word   dlist
        .byte   SSKCTL_VALUE
        .byte   LCOUNT_VALUE
        .assert * - expect = SHADOW_LEN, error, "expect"
found:  .res    SHADOW_LEN
index:  .byte   0
        .res    PAD, $EA
seg_end:
