; norun.s - a binary-load file without a run address: after the last
; segment the loader must start the program at the first segment's start
; address, $2000, which is where the entry code is.
;
; The entry stamps RTCLOK first thing (H:TIME: when the program got
; control, for bench/loader-overhead.sh), checks the 8 KiB fill segment
; and writes "NORUN OK" or "BAD <address>" to H:RESULT.

        .include "atari.inc"
        .include "result.inc"
        .include "fill.inc"

ENTRY           = $2000                 ; the first segment: the entry code
DATA            = $3000                 ; the fill segment
SIZE            = $2000

        .code

        .word   $FFFF
        .word   seg_entry, seg_entry_end - 1
        .org    ENTRY
seg_entry:

; entry: the first segment's start; nothing in the file names it.
.proc   entry
        stamp_rtclok t_entry
        lda     #<t_entry
        ldx     #>t_entry
        jsr     res_write_time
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
        res_print "NORUN OK"
        jmp     end
bad:    pha                             ; the address, low byte first
        txa
        pha
        res_print "BAD "
        pla
        jsr     res_hex
        pla
        jsr     res_hex
end:    lda     #ATEOL
        jsr     res_putc
        jsr     res_close
park:   jmp     park
.endproc

t_entry:
        .res    3

        .include "verify.inc"
        .include "result_routines.inc"
        .include "result_time.inc"
seg_entry_end:

        .word   DATA, DATA + SIZE - 1
        .org    DATA
        fill    DATA, SIZE

        .assert seg_entry_end <= DATA, error, "entry code overlaps the fill"
