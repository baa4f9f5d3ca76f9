; norun.s - a binary-load file without a run address: after the last
; segment the loader must start the program at the first segment's start
; address, $2000, which is where the entry code is.
;
; The entry stamps RTCLOK first thing (H:TIME: when the program got
; control, for bench/loader-overhead.sh), checks the fill segment (8 KiB)
; and writes "NORUN OK" or "BAD <address>" to H:RESULT.

        .include "atari.inc"
        .include "result.inc"
        .include "fill.inc"

ENTRY           = $2000                 ; the first segment: the entry code
DATA            = $3000                 ; the fill segment
FILE_HEADERS    = 2 + 4 + 4             ; $FFFF and the two segment headers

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
bad:    jsr     res_bad                 ; the address, in A (low) and X
end:    jsr     res_end
park:   jmp     park
.endproc

t_entry:
        .res    3

        .include "verify.inc"
        .include "result_routines.inc"
        .include "result_time.inc"
seg_entry_end:

; The fill's size: 8 KiB; with -D EXACT_RECORDS a little more, so that the
; file is a whole number of 128-byte records (norun-exact: its last record
; is a full one, not a partial one with a byte count).
.ifdef EXACT_RECORDS
SIZE            = $2000 + (128 - (FILE_HEADERS + (seg_entry_end - seg_entry) + $2000) .mod 128) .mod 128
.else
SIZE            = $2000
.endif

        .word   DATA, DATA + SIZE - 1
        .org    DATA
        fill    DATA, SIZE

        .assert seg_entry_end <= DATA, error, "entry code overlaps the fill"
.ifdef EXACT_RECORDS
        .assert (FILE_HEADERS + (seg_entry_end - seg_entry) + SIZE) .mod 128 = 0, error, "not whole records"
.endif
