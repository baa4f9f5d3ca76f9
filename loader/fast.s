; fast.s - the fast-tape loader: a cassette boot file that loads the
; compressed program recorded after it on the same tape and starts it.
;
; tapefab places this loader, for each tape, in memory the program does not
; load into: it is linked for one origin and moved by whole pages (every
; byte that differs between two links a page apart is an address high byte,
; scripts/gen-fastloader.sh finds them), and the OS cassette boot loads it
; straight there.  The boot continuation leaves the tape running, and the
; init routine keeps control from then on: it reads the program's tape file
; through SIO, record by record, and decodes it into place.
;
; The program's tape file (doc/fast-tape.md): records of `reclen` data
; bytes (the last one shorter), each ending in the CRC-16 of its bytes
; before it, high byte first, which is checked before any of them is used.
; Their bytes, taken together, are the stream:
;
;   per segment: start, end (inclusive; low byte first), then an lz stream
;   (doc/lz-format.md) of its bytes, which ends in their CRC-16, checked
;   before anything that follows runs;
;   at the end: $FF $FF.
;
; As DOS 2 loads a binary file: INITAD is called, with the tape stopped,
; after each segment that sets it; at the end the program is started
; through RUNAD, preset to the first segment's start.  With a cartridge in
; (or BASIC on an XL/XE) the loader says so and waits for ESC, the tape
; stopped.  Every error stops the tape, says what went wrong and halts:
; nothing half-loaded is ever started.
;
; Memory: the loader from its origin on, then its record buffer, whose data
; begin on the next page.  Page zero: $43-$49 (FMSZPG, free without DOS),
; for the decoder.  While it loads, MEMLO (or MEMTOP, when it sits above
; the program) leaves its memory out of the free memory, as a disk DOS
; does; before the program starts, the OS's value goes back unless an init
; routine has set one of its own.

; Assembled with TURBO defined (scripts/gen-fastloader.sh does both), the
; same loader reads a turbo tape (doc/turbo-tape.md) instead: its standard
; records hold only a first stage, the turbo reader and what it needs to
; say an error; the rest of the loader comes as the first turbo block, and
; every record of the program's file as a turbo block of its own, read
; from the level of the data-in line (SKSTAT bit 4) and timed against the
; block's own pilot.

        .include "atari.inc"
        .include "cassette.inc"

; In a turbo loader, what goes in the first stage (BOOT) and what comes
; as the first turbo block (MAIN); in a fast loader, all of it is BOOT, in
; the order of this file.
.macro  inboot
.ifdef TURBO
        .segment "BOOT"
.endif
.endmacro
.macro  inmain
.ifdef TURBO
        .segment "MAIN"
.endif
.endmacro
.ifdef TURBO
LZCHECKBOOT = 1
.endif

; ----------------------------------------------------------------------------
; Equates of our own

; The decoder's page-zero cells: FMSZPG, which only DOS uses.
LZDST    = $43                  ; 2: where the next output byte goes
LZSRC    = $45                  ; 2: where a match copies from
LZCRC    = $47                  ; 2: the running check value
LZTMP    = $49                  ; 1: scratch of the check value
        .assert LZDST = FMSZPG && LZTMP = FMSZPG + 6, error, "decoder cells in FMSZPG"
        .assert LZSRC < LZCRC && LZCRC < LZTMP, error, "readrecord saves LZSRC..LZTMP"

; Variables over the boot header, which is done with once the boot is.
count    = header               ; 2: a record's data bytes still to fold in
osmem    = header + 2           ; 2: the OS's MEMTOP or MEMLO (memvec says)

; ----------------------------------------------------------------------------
; Boot header, continuation and the tape's parameters (offset 0)

        .segment "BOOT"
header:
        .byte   $00             ; flags
.ifdef TURBO
        .byte   TBBOOTRECS      ; records to boot
.else
        .byte   <((bootend - header + 127) / 128)       ; records to boot
.endif
        .word   header          ; load address: wherever we are linked
        .word   init            ; init address

; Boot continuation, called by the OS once all records are in (load + 6).
; The tape keeps running: the program's file follows after a short gap.
        clc                     ; the boot went well
        rts

; Filled in by tapefab for each tape (little-endian words):
reclen:   .word   0             ; data bytes of a full record, CRC included
lastlen:  .word   0             ; data bytes of the last record
records:  .word   0             ; records in the program's file
areaend:  .word   0             ; the address past our buffer's end
runat:    .word   0             ; the first segment's start: RUNAD's preset
memval:   .word   0             ; MEMTOP or MEMLO while the file loads
memvec:   .byte   0             ; which: 0 MEMTOP, 2 MEMLO
.ifdef TURBO

; The first stage's message; the others come with the second part.
msgbad:     .byte   "TAPE READ ERROR", ATEOL

; ----------------------------------------------------------------------------
; init: the first stage.  The OS calls it after the boot; it reads the rest
; of the loader, the first turbo block, to its place after the first stage
; and runs it.  The first stage's last part is the record the OS boot reads
; after the boot records (it reads one more, meant for an end of file, to
; its cassette buffer): it goes to its place after them, checked by its
; CRC.
init:   jsr     lzcheckinit
        ldy     #0
@copy:  lda     CASBUF + 3,y
        sta     tbextra,y
        jsr     lzcheckbyte
        iny
        bpl     @copy
        lda     LZCRC
        ora     LZCRC + 1
        bne     @bad
        lda     #<mainpart
        sta     LZSRC
        lda     #>mainpart
        sta     LZSRC + 1
        lda     #<(bootend - mainpart + 2)
        sta     count
        lda     #>(bootend - mainpart + 2)
        sta     count + 1
        jsr     turboblock
        bcs     @bad
        jmp     main
@bad:   jmp     badrecord
.endif
        .assert reclen = header + 8 && lastlen = header + 10, error, "parameter layout"
        .assert records = header + 12 && areaend = header + 14, error, "parameter layout"
        .assert runat = header + 16 && memval = header + 18, error, "parameter layout"
        .assert memvec = header + 20 && MEMLO = MEMTOP + 2, error, "parameter layout"

; ----------------------------------------------------------------------------
; init: the OS calls this after the boot.  It keeps control from here on, so
; that a cartridge cannot start in its place.  (In a turbo loader, the first
; stage comes here once it has read this part.)
        inmain
.ifdef TURBO
mainpart:
main:
.else
init:
.endif
        lda     runat           ; until the file loads RUNAD, run from the
        sta     RUNAD           ; start of the first segment
        lda     runat + 1
        sta     RUNAD + 1
        ldx     memvec          ; our memory out of the free memory: keep
        lda     MEMTOP,x        ; the OS's MEMTOP or MEMLO, set ours
        sta     osmem
        lda     MEMTOP + 1,x
        sta     osmem + 1
        lda     memval
        sta     MEMTOP,x
        lda     memval + 1
        sta     MEMTOP + 1,x

; With a cartridge in (or BASIC on an XL/XE), say so and wait for ESC with
; the tape stopped.
        lda     TRAMSZ
        beq     segment
        jsr     motoroff
        escwait

; One segment: start, end, its lz stream.  $FFFF ends the file.
segment:
        jsr     lzin
        sta     LZDST
        jsr     lzin
        sta     LZDST + 1
        and     LZDST
        cmp     #$FF
        beq     done
        jsr     lzin
        sta     lzend
        jsr     lzin
        sta     lzend + 1
        ; Never over ourselves: only a damaged stream could ask for that.
        lda     LZDST           ; start < the end of our area
        cmp     areaend
        lda     LZDST + 1
        sbc     areaend + 1
        bcs     @clear
        lda     lzend + 1       ; and end >= our first byte, a page's
        cmp     #>header
        bcc     @clear
        lda     #<msgover
        bne     xfail           ; always
@clear: inc     lzend           ; the address past its end ($0000 past
        bne     @pastend        ; $FFFF, as unlz takes it)
        inc     lzend + 1
@pastend:
        lda     #0              ; INITAD is noticed by its change: no init
        sta     INITAD + 1      ; routine lives in page zero
        jsr     unlz
        bcs     xbadcheck

; A segment that set INITAD gets it called before the next one is read, with
; the tape stopped: init routines may take their time.
        lda     INITAD + 1
        beq     segment
        jsr     motoroff        ; the next record read starts it again
        jsr     callinit
        jmp     segment

callinit:
        jmp     (INITAD)

; The errors, from the second part of a turbo loader: out of a branch's
; reach in its boot records.
.ifdef TURBO
xfail:  ldy     #>msgover       ; the message at A (low) in this part
        jmp     fail
xbadcheck:
        lda     #<msgcheck
        ldy     #>msgcheck
        jmp     fail
xbadrecord:
        jmp     badrecord
.else
xfail    = fail
xbadcheck = badcheck
xbadrecord = badrecord
.endif

done:   jsr     motoroff        ; the file is in: run it
        ldx     memvec          ; our memory is free again: the OS's
        lda     MEMTOP,x        ; MEMTOP or MEMLO goes back, unless an init
        cmp     memval          ; routine has set its own
        bne     @run
        lda     MEMTOP + 1,x
        cmp     memval + 1
        bne     @run
        lda     osmem
        sta     MEMTOP,x
        lda     osmem + 1
        sta     MEMTOP + 1,x
@run:   jmp     (RUNAD)         ; the stack is as the OS left it, so an RTS
                                ; from the program goes back into the OS

; ----------------------------------------------------------------------------
; Errors: stop the tape, say what went wrong, stay put.

        inboot
.ifdef TURBO
badrecord:
        lda     #<msgbad
        ldy     #>msgbad
; fail: the message at A (low) / Y (high).
fail:   pha
.else
badrecord:
        lda     #<msgbad
        bne     fail            ; always
badcheck:
        lda     #<msgcheck
; fail: the message whose low address byte is in A (the messages share a
; page).
fail:   ldy     #>msgbad
        pha
.endif
        jsr     motoroff
        pla
        jsr     print
@halt:  jmp     @halt
.ifdef TURBO

; motoroff: stops the cassette motor.  Clobbers A.
motoroff:
        lda     #MOTOROFF
        sta     PACTL
        rts

; print: writes the line at A (low) / Y (high), ended by ATEOL, to the
; screen editor.  Clobbers A, X, Y.
print:  printline

.endif
        inmain

; ----------------------------------------------------------------------------
; lzin: the stream's next byte, reading the next record when the buffer is
; used up.  Out: A = the byte; X and Y preserved.  An error does not return.
lzin:   lda     bufleft
        ora     bufleft + 1
        beq     @read
@take:  lda     bufleft
        bne     @low
        dec     bufleft + 1
@low:   dec     bufleft
@fetch: lda     recbuf + 3      ; operand: the next byte in the buffer
        inc     @fetch + 1
        bne     @out
        inc     @fetch + 2
@out:   rts
@read:  txa
        pha
        tya
        pha
        jsr     readrecord
        pla
        tay
        pla
        tax
        lda     #<(recbuf + 3)
        sta     @fetch + 1
        lda     #>(recbuf + 3)
        sta     @fetch + 2
        bne     @take           ; always: the buffer is not in page zero

; readrecord: reads the next record into recbuf with the motor running and
; checks its CRC.  Out: bufleft = its stream bytes (the CRC left out).
; An error does not return.  Clobbers A, X, Y; keeps the decoder's page
; zero (the segment's running check value among it), which the record's
; CRC uses meanwhile: lzin may be called anywhere in the decoder.
readrecord:
.ifndef TURBO
        ldx     #dcbend - dcb - 1
@dcb:   lda     dcb,x
        sta     DDEVIC,x
        dex
        bpl     @dcb
.endif
        ldx     #0              ; a full record, or the last one
        lda     records         ; one record fewer: a stream that needs more
        bne     @count          ; records than the tape holds is a damaged
        lda     records + 1     ; one
        beq     xbadrecord
        dec     records + 1
@count: dec     records
        bne     @length
        lda     records + 1
        bne     @length
        ldx     #lastlen - reclen
@length:
.ifdef TURBO
        lda     reclen,x        ; its data bytes, CRC included
        sta     count
        sec                     ; the stream bytes: all but the CRC
        sbc     #2
        sta     bufleft
        lda     reclen + 1,x
        sta     count + 1
        sbc     #0
        sta     bufleft + 1
        ldx     #LZTMP - LZSRC
@tsave: lda     LZSRC,x
        pha
        dex
        bpl     @tsave
        lda     #<(recbuf + 3)
        sta     LZSRC
        lda     #>(recbuf + 3)
        sta     LZSRC + 1
        jsr     turboblock
        ldx     #256 - (LZTMP - LZSRC + 1)
@trestore:                      ; keeps the carry
        pla
        sta     <(LZTMP + 1),x  ; page zero wraps: LZSRC on
        inx
        bne     @trestore
        bcs     @tbad
        rts
@tbad:  jmp     badrecord
.else
        lda     reclen,x        ; its data bytes, CRC included
        sta     count
        clc
        adc     #3              ; and the speed bytes and control byte
        sta     DBYTLO
        lda     reclen + 1,x
        sta     count + 1
        adc     #0
        sta     DBYTHI
        lda     #MOTORON        ; not every OS's SIO starts the motor
        sta     PACTL
        jsr     SIOV
        tya
        bmi     @bad
        sec                     ; the stream bytes: all but the CRC
        lda     count
        sbc     #2
        sta     bufleft
        lda     count + 1
        sbc     #0
        sta     bufleft + 1
; The CRC of all its data, its own CRC (high byte first) included, is 0.
        ldx     #LZTMP - LZSRC
@save:  lda     LZSRC,x
        pha
        dex
        bpl     @save
        jsr     lzcheckinit
        lda     #<(recbuf + 3)
        sta     LZSRC
        lda     #>(recbuf + 3)
        sta     LZSRC + 1
        ldy     #0
@fold:  lda     (LZSRC),y
        jsr     lzcheckbyte
        iny
        bne     @less
        inc     LZSRC + 1
@less:  lda     count
        bne     @low
        dec     count + 1
@low:   dec     count
        lda     count
        ora     count + 1
        bne     @fold
        lda     LZCRC
        ora     LZCRC + 1
        bne     @bad
        ldx     #0
@restore:
        pla
        sta     LZSRC,x
        inx
        cpx     #LZTMP - LZSRC + 1
        bne     @restore
        rts
@bad:   jmp     badrecord
.endif


.ifndef TURBO
; motoroff: stops the cassette motor.  Clobbers A.
motoroff:
        lda     #MOTOROFF
        sta     PACTL
        rts

; print: writes the line at A (low) / Y (high), ended by ATEOL, to the
; screen editor.  Clobbers A, X, Y.
print:  printline
.endif

; ----------------------------------------------------------------------------
; The decoder and the check value (lzin above is its source of bytes).

        .include "unlz.s"

; ----------------------------------------------------------------------------
; Data

.ifndef TURBO
; The SIO block for reading one record; readrecord sets the length.
        readdcb recbuf, 0
.endif

bufleft:  .word   0             ; stream bytes left in the buffer: none at
                                ; first

.ifdef TURBO
msgcheck:   .byte   "DATA CHECK ERROR", ATEOL
msgover:    .byte   "OVERLAPS THE LOADER", ATEOL
.else
msgbad:     .byte   "TAPE READ ERROR", ATEOL
msgcheck:   .byte   "DATA CHECK ERROR", ATEOL
msgover:    .byte   "OVERLAPS THE LOADER", ATEOL
        .assert >msgbad = >msgcheck && >msgbad = >msgover, error, "fail needs the messages in one page"
        .assert <msgbad && <msgcheck && <msgover, error, "fail's callers branch on the low byte: none may be 0"
.endif

; The notice for a machine with a cartridge in.
notice: cartnotice
bootend:
.ifdef TURBO
        .segment "BOOT"
init_end:
        .include "turbo.s"
; The first stage: the boot records, then the record the OS reads after
; them, whose last two bytes are the CRC-16 of its others, high byte first
; (tapefab sets them).
TBBOOTRECS = 3
tbextra  = header + 128 * TBBOOTRECS
        .assert * <= tbextra + 126, error, "the first stage outgrew its four records"
        .assert init_end <= tbextra, error, "what checks the last record must come before it"
        .res    tbextra + 126 - *, 0
        .word   0
bootrecs:
        .assert mainpart = bootrecs, error, "the second part starts after the first stage"
        .export bootrecs, mainpart, tbextra
.else
        .assert (bootend - header + 127) / 128 <= 7, error, "the boot file grew past 7 records"
.endif

; ----------------------------------------------------------------------------
; The record buffer, after the boot file: its data begin on a page.  Its
; size is the tape's: tapefab reserves reclen bytes from recbuf + 3 on.
recbuf  = ((bootend - header + 3 + 255) / 256) * 256 + header - 3
        .export recbuf, bootend, header
