; reloc.s - an init routine that takes memory where MEMLO (or MEMTOP) says
; it is free, as programs that relocate themselves at load time do.
;
; Built as `reloc`: the init copies a 512-byte block of code to MEMLO
; rounded up to a page and calls it there; a loader that left MEMLO below
; its own memory is overwritten, and the load never ends.  Built with
; -D HIGH (`reloctop`): the file loads over $0700-$93FF (zeros around the
; code), so that a fast loader sits at $9400, just below where the init
; takes 9 KB below MEMTOP for itself ((MEMTOP + 1 - $2400) rounded down
; to a page): a loader above the program must lower MEMTOP below itself.
;
;
; Built with -D KEEP (`relockeep`): the init then raises MEMLO to $2000 over
; memory it keeps for itself, as a resident handler does: the program must
; start with that value, not the OS's.
;
; A data segment after the init segment must still load; the run code
; checks it, that the block ran once, and writes "RELOC OK MEMLO 0700"
; (or "RELOC OK MEMTOP BC1F"): the value at run time, which must be the
; OS's again.  Otherwise "RELOC BAD" and the block's calls, or "BAD" and
; the first wrong address of the data.

        .include "atari.inc"
        .include "result.inc"
        .include "fill.inc"

CODE            = $3000
DATA            = $3800                 ; the fill, after the init
SIZE            = $0200
BLOCK           = 512                   ; the bytes the init moves
TOPTAKE         = $2400                 ; what the init takes below MEMTOP
KEEP_MEMLO      = $2000                 ; MEMLO as the init leaves it (KEEP)

        .code
        .word   $FFFF
.ifdef HIGH
        .word   $0700, CODE - 1
        .res    CODE - $0700, $00
.endif
        .word   seg_code, seg_code_end - 1
        .org    CODE
seg_code:

; run: the RUNAD entry.
.proc   run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        lda     calls
        cmp     #1
        bne     badcalls
        lda     #<(DATA + SIZE)
        sta     verify_end
        lda     #>(DATA + SIZE)
        sta     verify_end+1
        lda     #<DATA
        ldx     #>DATA
        jsr     verify
        bcc     bad
.ifdef HIGH
        res_print "RELOC OK MEMTOP "
        lda     MEMTOP + 1
        jsr     res_hex
        lda     MEMTOP
.else
        res_print "RELOC OK MEMLO "
        lda     MEMLO + 1
        jsr     res_hex
        lda     MEMLO
.endif
        jsr     res_hex
        jmp     end
badcalls:
        res_print "RELOC BAD "
        lda     calls
        jsr     res_hex
        jmp     end
bad:    jsr     res_bad                 ; the address, in A (low) and X
end:    jsr     res_end
park:   jmp     park
.endproc

; init: moves `block` to the page it takes and calls it there.
.proc   init
.ifdef HIGH
        sec                             ; the page of MEMTOP + 1 - TOPTAKE
        lda     MEMTOP
        sbc     #<(TOPTAKE - 1)
        lda     MEMTOP + 1
        sbc     #>(TOPTAKE - 1)
.else
        lda     MEMLO                   ; the page of MEMLO + $FF
        cmp     #1
        lda     MEMLO + 1
        adc     #0
.endif
        sta     @to1 + 2
        sta     @call + 2
        clc
        adc     #1
        sta     @to2 + 2
        ldx     #0
@copy:  lda     block,x
@to1:   sta     $FF00,x
        lda     block + 256,x
@to2:   sta     $FF00,x
        inx
        bne     @copy
.ifdef KEEP
        lda     #<KEEP_MEMLO            ; memory kept from here down
        sta     MEMLO
        lda     #>KEEP_MEMLO
        sta     MEMLO + 1
.endif
@call:  jmp     $FF00                   ; the block returns for us
.endproc

calls:  .byte   0

; block: counts its call; the rest is padding the init moves along.
block:  inc     calls
        rts
        .res    BLOCK - (* - block), $EA

        .include "verify.inc"
        .include "result_routines.inc"
seg_code_end:

        .word   INITAD, INITAD + 1
        .word   init

.ifdef HIGH
        .word   seg_code_end, $93FF
        .res    $9400 - seg_code_end, $00
.endif

        .word   DATA, DATA + SIZE - 1
        fill    DATA, SIZE

        .word   RUNAD, RUNAD + 1
        .word   run
