; tarvel.s - the Tarvel binary loader: a cassette boot file that loads the
; binary-load file recorded after it on the same tape and starts it.
;
; The OS cassette boot reads this table (5 records) to its load address,
; $0700 as linked here, calls load + 6 (which must return with carry clear)
; and then the init routine at load + $20.  For a file that loads over
; $0700-$097F tapefab moves the table by whole pages to where the file
; leaves room: scripts/gen-loader.sh assembles it a second time a page
; higher (with LOADAT defined) to find the bytes that move.
; The init routine never returns: it loads the second tape file through SIO
; in short-gap mode, calls each INITAD a segment sets with the tape stopped,
; and finally jumps through RUNAD.
;
; Memory (as linked): $0700-$097F and nothing else.  The table fills
; $0700-$092F.  Once
; loading starts, records are read into $08FD-$097F, over the cartridge
; notice and behind the table, and the variables lie over the boot header;
; neither is needed by then.  Page 6, the OS cassette buffer and $0980 up
; belong to the program being loaded; a segment over $0700-$097F is refused.
;
; The main code ($070C-$089B) is stored exclusive-or'ed with KEY; the
; decoder restores it in place during the boot.  scripts/gen-loader.sh does
; the scrambling when it turns this file into lib/loader_image.cpp.

        .include "atari.inc"
        .include "cassette.inc"

; ----------------------------------------------------------------------------
; Equates of our own

KEY      = $A5                  ; scrambling byte, the decoder's operand
        .export KEY             ; read by scripts/gen-loader.sh
CTLPART  = $FA                  ; record control bytes as the OS writes them:
CTLEOF   = $FE                  ;   partial (count in the last data byte), EOF
RECSIZE   = 131                  ; what SIO stores: 2 speed bytes, control, data

.ifndef LOADAT
LOADAT   = $0700                ; where the boot puts the table (a page)
.endif
LOADLAST = LOADAT + $27F        ; the last byte of the loader's own area
MAINLEN  = 400                  ; scrambled main code, table offsets 00C-19B
BITABS   = $2C                  ; BIT abs: skips the 2-byte instruction after it

; ----------------------------------------------------------------------------
; Variables, over the boot header: it is done with once the boot is

bufidx   = LOADAT               ; next data byte of the record in recbuf
bufcnt   = LOADAT + 2           ; data bytes in that record: 0 at first, as
                                ; the load address's low byte leaves it
segend   = LOADAT + 3           ; last address of the segment being loaded
        .assert <LOADAT = 0, error, "bufcnt must start at 0"
        .assert segend + 2 <= LOADAT + 6, error, "variables beyond the boot header"
; seen (not 0 once a segment header has been read) lies in the main code's
; padding, 0 once the decoder has run; limit (the word that swap exchanges
; with MEMLO or MEMTOP) in the decoder's.

; The record buffer ends with the loader's area.  Its data begin on a page
; boundary, as in the OS's own CASBUF: AltirraOS, here at least, missed
; checksum errors when the buffer straddled a page elsewhere.
recbuf   = LOADLAST + 1 - RECSIZE

; ----------------------------------------------------------------------------
; Boot header and continuation (table offset 000)

        .segment "BOOT"
header:
        .byte   $20             ; flags
        .byte   <((tableend - header + 127) / 128)      ; records to boot
        .word   LOADAT          ; load address
        .word   init            ; init address

; Boot continuation, called by the OS once all records are in (load + 6).
        jsr     startup         ; motor off; turn the next 3 bytes into JSR
patch:  jmp     patch           ; never runs: becomes JSR decode

; ----------------------------------------------------------------------------
; Main code, scrambled (table offset 00C)

mainstart:
        clc                     ; tell the OS the boot went well
        rts

; SIO device control block for reading one cassette record, copied to
; DDEVIC..DAUX2 before every read.
        readdcb recbuf, RECSIZE

callinit:
        jmp     (INITAD)

seen:   .byte   0
        .res    $20 - (* - header), $00
        .assert * = LOADAT + $20, error, "init must be at $0720"

; ----------------------------------------------------------------------------
; init: the OS calls this after the boot.  It keeps control from here on, so
; that a cartridge cannot start in its place.
init:
        jsr     swap            ; MEMLO above us, or MEMTOP below us

; With a cartridge in (or BASIC on an XL/XE), say so and wait for ESC with
; the tape stopped.
        lda     TRAMSZ
        beq     load
        escwait

load:
        jsr     ffbyte
        jsr     ffbyte

; One segment: start, end, data.  A start of $FFFF is a marker and is skipped.
segment:
        jsr     gethead
        sta     store + 1
        jsr     gethead
        sta     store + 2
        and     store + 1
        cmp     #$FF
        beq     segment
        jsr     gethead
        sta     segend
        jsr     gethead
        sta     segend + 1
        ldx     seen            ; a whole header: until RUNAD is loaded, run
        bne     @known          ; from the start of the first segment
        inc     seen
        inx                     ; X = 1
@run:   lda     store + 1,x
        sta     RUNAD,x
        dex
        bpl     @run
@known:
        lda     segend          ; end below start is no segment
        cmp     store + 1
        lda     segend + 1
        sbc     store + 2
        bcc     notbinary
        lda     store + 1       ; nor one that would overwrite us: start at
        cmp     #<(LOADLAST + 1) ; or below LOADLAST and end at or above
        lda     store + 2       ; LOADAT
        sbc     #>(LOADLAST + 1)
        bcs     @clear
        lda     segend + 1
        cmp     #>LOADAT
        bcs     overlap
@clear: lda     #0              ; INITAD is noticed by its change: no init
        sta     INITAD + 1      ; routine lives in page zero

loadbyte:
        jsr     getdata
store:  sta     $FFFF           ; operand: the next address to load
        lda     store + 1
        cmp     segend
        bne     @next
        lda     store + 2
        cmp     segend + 1
        beq     @end
@next:  inc     store + 1
        bne     loadbyte
        inc     store + 2
        bne     loadbyte        ; always: the end check stops us first

; A segment that set INITAD gets it called before the next one is read, with
; the tape stopped: init routines may take their time.
@end:   lda     INITAD + 1
        beq     @again
        jsr     motoroff        ; the next record read starts it again
        jsr     callinit
@again: jmp     segment

; ----------------------------------------------------------------------------
; getdata: the next byte of the file, which must not end here.
; Out: A = byte.  On end of file: a message, and no return.
getdata:
        jsr     getbyte
        bcc     return
        ldx     #<msgshort
        .byte   BITABS          ; skips the next ldx
badrecord:
        ldx     #<msgbad
        .byte   BITABS
notbinary:
        ldx     #<msgnotbin
        .byte   BITABS
overlap:
        ldx     #<msgover
; fail: stops the tape, prints the message whose low address byte is in X
; (the messages share a page) and stays put.  Nothing half-loaded is ever
; started.
fail:   jsr     motoroff
        txa
        ldy     #>msgbad
        jsr     print
@halt:  jmp     @halt

; getbyte: the next byte of the file, reading a record when the last one is
; used up.  Out: C clear and A = byte; or C set at the end-of-file record.
; Clobbers X, Y.
getbyte:
        ldx     bufidx
@check: cpx     bufcnt
        bcc     @have           ; C clear from here on
        jsr     readrecord
        bcs     return          ; end of file
        ldx     #0
        beq     @check          ; always: a partial record may be empty
@have:  lda     recbuf + 3,x
        inx
        stx     bufidx
return: rts

; gethead: the next byte of a segment header (or of the leading $FF $FF).
; The file may end here: after a segment, the bytes since are ignored and
; the program runs, as DOS 2 ends its load when a header read meets the end
; of the file; before any segment it is not a binary-load file.
; Out: A = byte.  At the end of the file: no return.  Clobbers X, Y.
gethead:
        jsr     getbyte
        bcc     return
        pla                     ; leave the caller
        pla
        lda     seen
        beq     notbinary
done:   jsr     swap            ; the file is in: the OS's MEMLO or MEMTOP
        jmp     (RUNAD)         ; back, the motor off, and run it.  The
                                ; stack is as the OS left it, so an RTS
                                ; from the program goes back into the OS

; swap: exchanges the word at MEMLO (or, as tapefab sets the two operands
; for a loader above the program, at MEMTOP) with limit, then stops the
; motor.
; Called once at the start, which keeps MEMLO above our memory (or MEMTOP
; below it) while the file loads, its init routines included; and once
; before the program starts, which gives the OS's value back: our memory
; is free then.  Clobbers A, X, Y.
swap:   ldx     #1
memop1: lda     MEMLO,x
        ldy     limit,x
        sta     limit,x
        tya
memop2: sta     MEMLO,x
        dex
        bpl     memop1
        jmp     motoroff
        .export memop1, memop2

; ffbyte: reads one of the file's two leading bytes, which must be $FF.
; Clobbers A, X, Y.
ffbyte: jsr     gethead
        cmp     #$FF
        bne     notbinary
        rts

; readrecord: reads one record into recbuf with the motor running.
; Out: C set at the end-of-file record; else C clear and bufcnt set.
; A bad record (checksum, timeout, BREAK) is reported and does not return.
; Clobbers A, X, Y.
readrecord:
        ldx     #dcbend - dcb - 1
@dcb:   lda     dcb,x
        sta     DDEVIC,x
        dex
        bpl     @dcb
        lda     #MOTORON        ; not every OS's SIO starts the motor
        sta     PACTL
        jsr     SIOV
        tya
        bmi     badrecord
        ldx     #128
        lda     recbuf + 2      ; control byte
        cmp     #CTLPART
        bne     @full
        ldx     recbuf + 3 + 127
@full:  stx     bufcnt          ; (no matter at the end of the file)
        cmp     #CTLEOF         ; C set for EOF only: $FC and $FA are below
        rts

msgbad:     .byte   "TAPE READ ERROR", ATEOL
msgshort:   .byte   "FILE ENDS TOO SOON", ATEOL
msgnotbin:  .byte   "NOT A BINARY FILE", ATEOL
msgover:    .byte   "OVERLAPS THE LOADER", ATEOL
        .assert >msgbad = >msgshort && >msgbad = >msgnotbin && >msgbad = >msgover, error, "fail needs the messages in one page"
; The skipped ldx's read from page <msg: RAM, never a register.
        .assert <msgshort < $D0 && <msgbad < $D0 && <msgnotbin < $D0, error, "a skip would read the hardware"

mainend:
        .res    $19C - (* - header), $00
        .assert * = LOADAT + $19C, error, "main code overflows its 400 bytes"
        .assert mainend - mainstart <= MAINLEN, error, "main code too long"
        .assert mainstart + MAINLEN = *, error, "main code range"

; ----------------------------------------------------------------------------
; Stored as is (table offset 19C)

        rts

; decode: restores the main code in place, two bytes a turn.  Clobbers A, X.
        .assert * = LOADAT + $19D, error, "decoder offset"
decode:
        ldx     #0
@loop:  lda     mainstart,x
        eor     #KEY
        sta     mainstart,x
        lda     mainstart + MAINLEN / 2,x
        eor     #KEY
        sta     mainstart + MAINLEN / 2,x
        inx
        cpx     #MAINLEN / 2
        bne     @loop
        rts

; print: writes the line at A (low) / Y (high), ended by ATEOL, to the
; screen editor.  Clobbers A, X, Y.  (It shares the decoder's 50 bytes, as
; it must outlive the record buffer below.)
print:  printline
limit:  .word   LOADLAST + 1    ; swap's word: our end for MEMLO, or (set by
        .export limit           ; tapefab) our start - 1 for MEMTOP
        .res    $1CF - (* - header), $00

; motoroff: stops the cassette motor.  Clobbers A.
        .assert * = LOADAT + $1CF, error, "motor-off offset"
motoroff:
        lda     #MOTOROFF
        sta     PACTL
        rts

; rewrite: turns the jump at `patch` into a call of the decoder.  Clobbers A.
        .assert * = LOADAT + $1D5, error, "rewrite offset"
rewrite:
        lda     #$20            ; JSR
        sta     patch
        lda     #<decode
        sta     patch + 1
        lda     #>decode
        sta     patch + 2
        rts

; closeall: closes IOCBs 1 and 2.  Clobbers A, X, Y.
        .assert * = LOADAT + $1E5, error, "close offset"
closeall:
        ldx     #$10
        jsr     close
        ldx     #$20
close:  lda     #CLOSE
        sta     ICCOM,x
        jmp     CIOV

; startup: the first thing the boot continuation does.
        .assert * = LOADAT + $1F4, error, "start-up offset"
startup:
        jsr     motoroff
        jsr     rewrite
        rts

        .assert * = LOADAT + $1FB, error, "device name offset"
device: .byte   "C:", ATEOL

; The notice for a machine with a cartridge in.
        .assert * = LOADAT + $1FE, error, "notice offset"
notice: cartnotice
tableend:
        .assert tableend - notice = 50, error, "notice length"
        .assert tableend - header = 560, error, "table size"
        .assert (tableend - header + 127) / 128 = 5, error, "boot record count"
        .assert patch = LOADAT + 9, error, "patched jump offset"
        .assert mainstart = LOADAT + $0C, error, "main code offset"
        .assert recbuf >= device, error, "record buffer over code still needed"
