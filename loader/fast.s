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
; The program's tape file (doc/fast-tape.md): blocks, one a record, each
; its number (from 1), the tape's identity, `reclen` stream bytes (the
; last block fewer) and the CRC-16 of all of them, high byte first, which
; is checked before any of them is used.  A block not whole, or a later
; one than the one wanted, costs a rewind: the loader says which block,
; keeps the motor on and reads on, passing over the blocks it has and
; those of another tape, until the one wanted comes.  The blocks' stream
; bytes, taken together, are the stream:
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
; stopped.  Every other error stops the tape, says what went wrong and
; halts: nothing half-loaded is ever started.
;
; Memory: the loader from its origin on, then its block buffer (in a turbo
; loader, over the start code).  Page zero: $43-$49 (FMSZPG, free without DOS),
; for the decoder.  While it loads, MEMLO (or MEMTOP, when it sits above
; the program) leaves its memory out of the free memory, as a disk DOS
; does; before the program starts, the OS's value goes back unless an init
; routine has set one of its own.

; Assembled with TURBO defined (scripts/gen-fastloader.sh does both), the
; same loader reads a turbo tape (doc/turbo-tape.md) instead: its standard
; records hold only a first stage, the turbo reader and what it needs to
; say an error; the rest of the loader comes as the first turbo block
; (block 0), and every block of the program's file as a turbo block, read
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
        .assert STATUS < LZSRC && LZCRC < LZTMP, error, "readrecord saves SAVEFROM..LZTMP"

; What readrecord keeps over a read: the decoder's cells, and in a turbo
; loader SIO's page zero on, the reader's cells, which a file may load
; (SIO's own reads leave their status there, as a disk DOS's do, and some
; programs read it).
.ifdef TURBO
SAVEFROM = STATUS
.else
SAVEFROM = LZSRC
.endif

; Every block of the program's file (and in a turbo tape the loader's own
; second part, block 0) begins with BLKHEAD bytes: its number and the
; tape's identity, both little-endian words, as want and tapeid lie here.
BLKHEAD  = 4

; Variables over the boot header, which is done with once the boot is.
count    = header               ; 2: a block's bytes still to come or fold in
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

; The number of the block wanted next, and the tape's identity (tapefab
; sets it): the header that block has (BLKHEAD bytes).  Only that block,
; of this tape, is ever taken.
.ifdef TURBO
want:     .word   0             ; block 0: the loader's second part
.else
want:     .word   1             ; the program's first block
.endif
tapeid:   .word   0
        .assert want = header + 8 && tapeid = want + 2, error, "parameter layout"
.ifdef TURBO

; ----------------------------------------------------------------------------
; init: the first stage.  The OS calls it after the boot; it reads the rest
; of the loader, block 0, to its place after the first stage and runs it.
; The first stage's last part is the record the OS boot reads after the
; boot records (it reads one more, meant for an end of file, to its
; cassette buffer): it goes to its place after them, checked by its CRC.
; A block 0 that is not whole, or not this tape's, is never run: the
; message, the motor kept on, the screen on until the tape plays again
; (turbowake), and the reader waits for block 0 again.
tbretry:
        jsr     printbad
tbagain:
        lda     #<(mainpart - BLKHEAD)
        sta     LZSRC
        lda     #>(mainpart - BLKHEAD)
        sta     LZSRC + 1
        lda     #<(bootend - mainpart + BLKHEAD + 2)
        sta     count
        lda     #>(bootend - mainpart + BLKHEAD + 2)
        sta     count + 1
        jsr     turbowake       ; (the first time too: the boot leaves the
        bcs     tbretry         ; tape playing, block 0's pilot to come)
        ldx     #BLKHEAD - 1    ; block 0, of this tape
@head:  lda     mainpart - BLKHEAD,x
        cmp     want,x
        bne     tbretry
        dex
        bpl     @head
        jmp     main
init:   jsr     lzcheckinit
        ldy     #0
@copy:  lda     CASBUF + 3,y
        sta     tbextra,y
        jsr     lzcheckbyte
        iny
        bpl     @copy
        lda     LZCRC           ; its CRC: the whole record's check value
        ora     LZCRC + 1       ; is 0 (tbcrc comes with the record)
        beq     tbagain
tbinitend:                      ; on into badrecord
.endif

; ----------------------------------------------------------------------------
; The tape's parameters, filled in by tapefab for each tape (little-endian
; words); in a turbo loader they come with block 0.
        inmain
.ifdef TURBO
mainpart:
.endif
params:
reclen:   .word   0             ; stream bytes of a full block
lastlen:  .word   0             ; stream bytes of the last block
records:  .word   0             ; blocks in the program's file
areaend:  .word   0             ; the address past our buffer's end
runat:    .word   0             ; the first segment's start: RUNAD's preset
memval:   .word   0             ; MEMTOP or MEMLO while the file loads
memvec:   .byte   0             ; which: 0 MEMTOP, 2 MEMLO
        .assert lastlen = reclen + 2 && records = reclen + 4, error, "parameter layout"
        .assert areaend = reclen + 6 && runat = reclen + 8, error, "parameter layout"
        .assert memval = reclen + 10 && memvec = reclen + 12, error, "parameter layout"
        .assert MEMLO = MEMTOP + 2, error, "parameter layout"
.ifndef TURBO
        .assert params = header + 12, error, "parameter layout"
.endif
        .export params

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
; fail: the message at A (low) / Y (high), then the tape stopped.
fail:   jsr     print
        jmp     tbhalt
xbadcheck:
        lda     #<msgcheck
        ldy     #>msgcheck
        bne     fail            ; always: the loader is not in page zero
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
        .assert badrecord = tbinitend, error, "init falls into badrecord"
        jsr     printbad
; tbhalt: stops the tape and stays put (block 0's fail ends here too).
tbhalt: lda     #MOTOROFF       ; the tape stopped (motoroff is in block 0);
        sta     PACTL           ; Z clear
@halt:  bne     @halt

; printbad: says "TAPE READ ERROR".  print: writes the line at A (low) / Y
; (high), ended by ATEOL, to the screen editor.  Clobbers A, X, Y.
printbad:
        lda     #<msgbad
        ldy     #>msgbad
print:  printline short
.else
badrecord:
        lda     #<msgbad
        bne     fail            ; always
badcheck:
        lda     #<msgcheck
; fail: the message whose low address byte is in A (the messages share a
; page).
fail:   ldy     #>msgbad
        jsr     print
        jsr     motoroff        ; leaves Z clear
@halt:  bne     @halt
.endif
        inmain

; ----------------------------------------------------------------------------
; lzin: the stream's next byte, reading the next block when the buffer is
; used up.  Out: A = the byte; X and Y preserved.  An error does not return.
lzin:   lda     bufleft
        bne     @low
        lda     bufleft + 1
        beq     @read
        dec     bufleft + 1
@low:   dec     bufleft
@fetch: lda     recdata + BLKHEAD ; operand: the next byte in the buffer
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
        lda     #<(recdata + BLKHEAD)
        sta     @fetch + 1
        lda     #>(recdata + BLKHEAD)
        sta     @fetch + 2
        bne     lzin            ; always: the buffer is not in page zero

; readrecord: reads the next block of the program's file into the buffer
; with the motor running, and takes it once it is whole (its CRC holds),
; this tape's and the one wanted.  Out: bufleft = its stream bytes.  A
; block that is not whole, or a later one (the one wanted went by), gets
; the message that asks for a short rewind, the motor kept on; another
; tape's, and one that is in already, are passed over; and the next block
; is read, until the one wanted comes.  An error does not return.
; Clobbers A, X, Y; keeps the decoder's page zero (the segment's running
; check value among it), which the block's CRC uses meanwhile, and in a
; turbo loader SIO's page zero (the reader's cells), which a segment may
; load: lzin may be called anywhere in the decoder.
readrecord:
        ldx     #0              ; a full block, or the last one: records
        sec                     ; less the one wanted, 0 for the last
        lda     records
        sbc     want
        tay
        lda     records + 1
        sbc     want + 1
        bcc     xbadrecord      ; none: a stream that needs more blocks
        bne     @length         ; than the tape holds is a damaged one
        tya
        bne     @length
        ldx     #lastlen - reclen
@length:
        lda     reclen,x        ; its stream bytes
        sta     bufleft
        lda     reclen + 1,x
        sta     bufleft + 1
@again:
.ifdef TURBO
        ldy     #0              ; Y: 0, or the tape to play again first
@againy:
.endif
        clc                     ; its bytes: and its number, the identity
        lda     bufleft
        adc     #BLKHEAD + 2
        sta     count
        lda     bufleft + 1
        adc     #0
        sta     count + 1
        ldx     #LZTMP - SAVEFROM
@save:  lda     SAVEFROM,x
        pha
        dex
        bpl     @save
        jsr     readblock
        ldx     #256 - (LZTMP - SAVEFROM + 1)
@restore:                       ; keeps the carry
        pla
        sta     <(LZTMP + 1),x  ; page zero wraps: SAVEFROM on
        inx
        bne     @restore
        bcs     @bad
        ldx     #BLKHEAD - 1    ; its header against the one wanted
@head:  lda     recdata,x
        cmp     want,x
        bne     @other
        dex
        bpl     @head
        inc     want            ; the one wanted: the next one after it,
        bne     @digits         ; in the message too
        inc     want + 1
@digits:
        ldx     #4              ; its five digits
@digit: inc     msgnum,x
        lda     msgnum,x
        cmp     #'9' + 1
        bcc     @took
        lda     #'0'
        sta     msgnum,x
        dex
        bpl     @digit
@took:  rts
@other: cpx     #2
        bcs     @again          ; another tape's: passed over
        lda     recdata         ; its number against the one wanted
        cmp     want
        lda     recdata + 1
        sbc     want + 1
        bcc     @again          ; one that is in already
@bad:   jsr     tell            ; a later one, or not whole
.ifdef TURBO
        ldy     #1              ; the screen on until the tape plays again
        bne     @againy         ; always
.else
        jmp     @again
.endif

; tell: says which block failed and what to do: a short rewind and PLAY.
; Clobbers A, X, Y.
.ifdef TURBO
tell:   jsr     printbad
        lda     #<msgblock
        ldy     #>msgblock
        jmp     print
.else
tell:   lda     #<msgbad
        ldy     #>msgbad
        jsr     print
        lda     #<msgblock
        ldy     #>msgblock
; print: writes the line at A (low) / Y (high), ended by ATEOL, to the
; screen editor.  Clobbers A, X, Y.
print:  printline
.endif

; The wait for a gap: at least GAPFRAMES - 1 whole frames (16.7 ms each on
; NTSC) of mark, longer than any run of mark inside a block (a stop bit
; and a $FF byte's eight ones, 15 ms at 600 baud); and at most GAPFRAMES + 1
; frames (20 ms each on PAL) from the gap's start, which with SIO's 160 ms
; of tape ignored still ends in the shortest gap (250 ms).
GAPFRAMES = 2
        .assert (GAPFRAMES - 1) * 16683 > 9 * 1000000 / 600, error, "the gap wait outlasts a block's runs of mark"
        .assert (GAPFRAMES + 1) * 20 + 160 < 250, error, "the gap wait and SIO's wait fit in a gap"

; readblock: one block, count bytes, to recdata on, the motor on (in a
; turbo loader, after the wait for the tape to play again when Y is not
; 0).  Out: carry set when it is not whole.  Clobbers A, X, Y, LZSRC,
; LZCRC, LZTMP (and in a turbo loader SIO's page zero, which readrecord
; keeps).
readblock:
.ifdef TURBO
        lda     #<recdata
        sta     LZSRC
        lda     #>recdata
        sta     LZSRC + 1
        tya
        bne     @wake
        jmp     turboblock
@wake:  jmp     turbowake
.else
        ldx     #dcbend - dcb - 1
@dcb:   lda     dcb,x
        sta     DDEVIC,x
        dex
        bpl     @dcb
        lda     count           ; and the speed bytes and control byte
        clc
        adc     #3
        sta     DBYTLO
        lda     count + 1
        adc     #0
        sta     DBYTHI
        lda     #MOTORON        ; not every OS's SIO starts the motor
        sta     PACTL
        jsr     SIOV
        tya
        bpl     @fold
; A read error: SIO may have stopped inside a block (one longer than the
; one it was told, or the tape played again from inside one).  The next
; read starts in the next gap: once the line has held at mark over
; GAPFRAMES changes of the frame count (one more with the carry set).
@gap:   lda     RTCLOK + 2
        adc     #GAPFRAMES
        tax
@hold:  lda     SKSTAT
        and     #$10
        beq     @gap
        cpx     RTCLOK + 2
        bne     @hold
        rts                     ; carry set (X = RTCLOK + 2): not whole
; The CRC of all its bytes, its own CRC (high byte first) included, is 0.
@fold:  jsr     lzcheckinit
        lda     #<recdata
        sta     LZSRC
        lda     #>recdata
        sta     LZSRC + 1
        ldy     #0              ; count + 1: whole pages still to come
@byte:  lda     (LZSRC),y
        jsr     lzcheckbyte
        iny
        bne     @page
        inc     LZSRC + 1
        dec     count + 1
@page:  cpy     count
        bne     @byte
        lda     count + 1
        bne     @byte
        lda     LZCRC
        ora     LZCRC + 1
        cmp     #1              ; carry set when not 0
        rts
.endif

; motoroff: stops the cassette motor.  Clobbers A.
motoroff:
        lda     #MOTOROFF
        sta     PACTL
        rts

; ----------------------------------------------------------------------------
; The decoder and the check value (lzin above is its source of bytes).

        .include "unlz.s"

; ----------------------------------------------------------------------------
; Data

.ifndef TURBO
; The SIO block for reading one block; readblock sets the length.
        readdcb recbuf, 0
.endif

bufleft:  .word   0             ; stream bytes left in the buffer: none at
                                ; first


.ifdef TURBO
msgcheck:   .byte   "DATA CHECK ERROR", ATEOL
msgover:    .byte   "OVERLAPS THE LOADER", ATEOL
.endif
.ifndef TURBO
msgbad:     .byte   "TAPE READ ERROR", ATEOL
msgcheck:   .byte   "DATA CHECK ERROR", ATEOL
msgover:    .byte   "OVERLAPS THE LOADER", ATEOL
        .assert >msgbad = >msgcheck && >msgbad = >msgover, error, "fail needs the messages in one page"
        .assert <msgbad && <msgcheck && <msgover, error, "fail's callers branch on the low byte: none may be 0"
.endif
; After msgbad, for a block that did not read whole or came not at all:
; which one (readrecord counts it up in decimal) and what to do.
msgblock:   .byte   "BLOCK "
msgnum:     .byte   "00001: REWIND A BIT, PRESS PLAY", ATEOL

; The start, and the notice for a machine with a cartridge in: in a turbo
; loader, the block buffer's first bytes once the first block is read.
.ifdef TURBO
recdata:
.endif
; ----------------------------------------------------------------------------
; init: the OS calls this after the boot.  It keeps control from here on, so
; that a cartridge cannot start in its place.  (In a turbo loader, the first
; stage comes here once it has read block 0.)  It and the notice are done
; with before the first block is read: a turbo loader's block buffer
; begins over them.
.ifdef TURBO
main:   inc     want            ; block 0 is in: the program's from 1 on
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
        beq     initdone
        jsr     motoroff
        escwait
initdone: jmp    segment

notice: cartnotice
bootend:
.ifdef TURBO
        .segment "BOOT"
init_end:

; turbowake: turboblock, after a wait with the screen on (the reader turns
; it off while it looks for a pilot) until the tape plays: WAKEEDGES
; changes of the level, each within 255 polls (about 2.5 ms; a pilot's
; runs are 1 ms or shorter, at every rate) of the one before.  After a
; message it stays in view while the recorder is stopped and rewound; the
; pilot still has more runs after them than the reader needs.  The level
; seen last is the reader's own cell: readrecord keeps SIO's page zero
; over it.  Clobbers A, X, Y, as turboblock does.
WAKEEDGES = 16
TBPILOT  = 120                  ; the fewest runs in a pilot: 1000 bit/s's
                                ; (turborate(), turbo_tape.h; more at faster rates)
turbowake:
        ldy     #WAKEEDGES
@edge:  ldx     #0
@poll:  dex
        beq     turbowake       ; a level that holds: not yet
        lda     SKSTAT
        and     #$10
        cmp     z:level         ; (the reader's equate, further down)
        beq     @poll
        sta     z:level
        dey
        bne     @edge
turbowakeend:                   ; on into turboblock
        .include "turbo.s"
        .assert turbowakeend = turboblock, error, "turbowake falls into turboblock"

; The first stage's message (the others come with the second part), in its
; last record: what checks that record must come before it, and the reader
; needs its place (a run's work may not cross a page, tbfind and tbpoll in
; turbo.s).  A record that fails its CRC may garble the message it causes.
msgbad:     .byte   "TAPE READ ERROR", ATEOL
        .assert msgbad >= tbextra, error, "the message comes with the last record, after what checks it"
        .assert WAKEEDGES + TBSKIP + TBTIMED + 16 < TBPILOT, error, "the reader still finds the pilot after turbowake"
; The first stage: the boot records, then the record the OS reads after
; them, whose last two bytes are the CRC-16 of its others, high byte first
; (tapefab sets them).
TBBOOTRECS = 3
tbextra  = header + 128 * TBBOOTRECS
; Block 0 is read to its place with its number and the tape's identity
; before it, over the last BLKHEAD bytes: the CRC, checked by then, and
; nothing else.
        .assert * <= tbextra + 128 - BLKHEAD, error, "the first stage outgrew its four records"
        .assert init_end <= tbextra, error, "what checks the last record must come before it"
        .res    tbextra + 126 - *, 0
        .word   0
bootrecs:
        .assert mainpart = bootrecs, error, "the second part starts after the first stage"
        .export bootrecs, mainpart, tbextra
; The bit times the reader takes (tapefab's rates are checked against them).
        .export TBMINT, TBMAXT
.else
        .assert (bootend - header + 127) / 128 <= 8, error, "the boot file grew past 8 records"
.endif

; ----------------------------------------------------------------------------
; The block buffer: its size is the tape's (tapefab reserves a block's
; bytes from recdata on).  In a turbo loader it begins over the start
; (done with by then) and runs on past the loader's end; even the shortest
; covers the rest of the loader and block 0's CRC after it.  In a fast
; loader it follows the loader, SIO's reads putting the speed bytes and
; the control byte before the data; even the shortest covers the whole
; records the OS boot writes.  (With the buffer over the start, a real
; program whose init routine calls into the OS ROM at another OS's
; addresses loaded wrong under AltirraOS, a DATA CHECK ERROR; with the
; buffer after the loader it loads.  Why was not found.)
.ifdef TURBO
        .assert recdata + 128 >= bootend + 2, error, "the buffer covers the loader's end"
.else
recbuf  = bootend
recdata = recbuf + 3
        .assert recdata + 128 >= header + 128 * ((bootend - header + 127) / 128), error, "the buffer covers the boot records"
.endif
        .export recdata, bootend, header
