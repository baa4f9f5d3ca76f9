; coldboot.s - the boot sectors of a small disk.  The OS boots it only
; at a cold start without a cassette boot; it writes "COLD START" to
; H:RESULT.  reset.s uses it to tell a restart from a warm start.

        .include "atari.inc"
        .include "result.inc"

LOAD            = $3000                 ; where the OS reads the sector

        .code
        .org    LOAD
        .byte   $00                     ; flags
        .byte   2                       ; sectors to boot
        .word   LOAD                    ; load address
        .word   done                    ; init address (DOSINI): nothing
; load + 6: called by the OS once the sectors are in; carry clear = booted.
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        res_print "COLD START"
        jsr     res_end
        clc
done:   rts

        .include "result_routines.inc"
        .assert * - LOAD <= 256, error, "two boot sectors hold 256 bytes"
