; bootprobe.s - a plain one-file cassette boot file, the harness's own probe.
;
; The OS's cassette boot (START held at power-on, a key at the beep) reads
; the records into memory from $0700, calls load+6, then the init routine.
; load+6 notes that it ran; the init routine stamps RTCLOK, stops the motor
; (the boot leaves it running), writes the stamp to H:TIME and to H:RESULT
; "BOOT OK" when load+6 ran first and the last record's last byte is there
; ("BOOT BAD" otherwise), and points DOSVEC at a loop so that the OS, when
; it is done, parks there.  On the XL OS with BASIC (or with a cartridge)
; the OS starts the cartridge instead; the result has been written by then.
;
; Written to tape with `tapefab bootprobe.bin bootprobe.cas /b`: the file is
; a whole number of records, so every record goes out as a full ($FC)
; record, followed by the end-of-file record the OS reads after them.
; It is also the baseline of bench/loader-overhead.sh: the OS boot's own
; cost, measured the same way as the loader's.  Assembled with
; -D PAD_RECORDS=n it is n records longer (bootprobe-long: 96), which the
; benchmark uses to measure how fast the emulator really plays a tape.

        .include "atari.inc"
        .include "result.inc"

LOAD_ADDRESS    = $0700                 ; the start of boot.cfg's BOOT area
LAST_MARK       = $5A                   ; any value but 0
MOTOR_OFF       = $3C                   ; PACTL with the motor line off

        .code
header: .byte   0                       ; flags, unused
        .byte   (boot_end - header) / 128 ; number of records
        .word   header                  ; load address
        .word   init                    ; init address

; load+6: called by the OS after the last record; carry clear = success.
.proc   cont
        inc     cont_ran
        clc
        rts
.endproc

; init: called by the OS after load+6.
.proc   init
        stamp_rtclok t_init
        lda     #MOTOR_OFF
        sta     PACTL
        lda     #<park
        sta     DOSVEC
        lda     #>park
        sta     DOSVEC+1
        lda     #<t_init
        ldx     #>t_init
        jsr     res_write_time
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        lda     cont_ran
        cmp     #1
        bne     bad
        lda     last_byte
        cmp     #LAST_MARK
        bne     bad
        res_print "BOOT OK"
        jmp     end
bad:    res_print "BOOT BAD"
end:    jmp     res_end
.endproc

; DOSVEC target: stays here for the rest of the run.
.proc   park
        jmp     park
.endproc

cont_ran:
        .byte   0
t_init: .res    3

        .include "result_routines.inc"
        .include "result_time.inc"

        .res    (128 - (* + 1 - header) .mod 128) .mod 128
.ifdef PAD_RECORDS                      ; a longer tape, for measuring its speed
        .res    PAD_RECORDS * 128
.endif
last_byte:
        .byte   LAST_MARK               ; the last byte of the last record
boot_end:

        .assert header = LOAD_ADDRESS, error, "header must be at the load address"
        .assert cont = header + 6, error, "the OS calls load+6: cont must be there"
        .assert (boot_end - header) .mod 128 = 0, error, "boot file must be whole records"
        .assert (boot_end - header) / 128 <= 255, error, "the OS boots at most 255 records"
