; romseg.s - segments under the OS ROM, in a file without a run address.
;
; A disk loader writes such bytes, and they go nowhere while the OS ROM is
; on: the program still starts, at its first segment's start.  The file:
; the entry code at $2000 (the first segment, so the start), then segments
; at $C800-$C9FF, $E000-$E3FF (over the character set) and $FFF0-$FFFF
; (the last address, with the CPU's vectors), each a short text repeated
; (a compressor's matches would read back what the ROM holds instead), and
; after them a fill segment in RAM.  The entry checks the fill and that
; the ROM still holds its own bytes where the file's would be, and writes
; "ROMSEG OK" (or "BAD <address>") to H:RESULT.

        .include "atari.inc"
        .include "result.inc"
        .include "fill.inc"

ENTRY           = $2000
DATA            = $3000                 ; the fill, after the ROM segments
SIZE            = $0800

; rom first, last: a segment of "NOT IN ROM " repeated over first-last.
.macro  rom first, last
        .word   first, last
        .repeat last - first + 1, i
        .byte   .strat("NOT IN ROM ", i .mod 11)
        .endrep
.endmacro

        .code
        .word   $FFFF
        .word   seg_entry, seg_entry_end - 1
        .org    ENTRY
seg_entry:

; entry: the first segment's start; nothing in the file names it.
.proc   entry
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        lda     #<(DATA + SIZE)
        sta     verify_end
        lda     #>(DATA + SIZE)
        sta     verify_end+1
        lda     #<DATA
        ldx     #>DATA
        jsr     verify
        bcc     bad
        ldx     #10                     ; the ROM kept its bytes: the text
@rom:   lda     $E000,x                 ; is not there
        cmp     #.strat("NOT IN ROM ", 0)
        bne     @romok
        lda     $E001,x
        cmp     #.strat("NOT IN ROM ", 1)
        bne     @romok
        lda     #$00
        ldx     #$E0
        bne     bad                     ; always
@romok: res_print "ROMSEG OK"
        jmp     end
bad:    jsr     res_bad                 ; the address, in A (low) and X
end:    jsr     res_end
park:   jmp     park
.endproc

        .include "verify.inc"
        .include "result_routines.inc"
seg_entry_end:

        rom     $C800, $C9FF
        rom     $E000, $E3FF
        rom     $FFF0, $FFFF

        .word   DATA, DATA + SIZE - 1
        fill    DATA, SIZE
