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
; $0700-$092F.  Once loading starts, records are read into $08FD-$097F, over
; the cartridge notice and behind the table: it is not needed by then.
; Page 6, the OS cassette buffer and $0980 up belong to the program being
; loaded; a segment over $0700-$097F is refused.  So do the OS's variables:
; two that the OS's serial I/O uses, INTEMP and SSKCTL, are kept out of its
; way while each record is read (see getbyte).
;
; The main code ($070C-$089B) is stored exclusive-or'ed with KEY; the
; decoder restores it in place during the boot.  scripts/gen-loader.sh does
; the scrambling when it turns this file into lib/tape/loader_table.cpp.

        .include "atari.inc"
        .include "cassette.inc"

; ----------------------------------------------------------------------------
; Equates of our own

KEY      = $A5                  ; scrambling byte, the decoder's operand
        .export KEY             ; read by scripts/gen-loader.sh
CTLPART  = $FA                  ; record control bytes as the OS writes them:
CTLEOF   = $FE                  ;   partial (count in the last data byte), EOF
RECSIZE  = 131                  ; what SIO stores: 2 speed bytes, control, data
SKCTLSIO = $13                  ; SSKCTL as the OS leaves it after a cassette
                                ; read: keyboard scan and debounce, and
                                ; asynchronous receive

.ifndef LOADAT
LOADAT   = $0700                ; where the boot puts the table (a page)
.endif
LOADLAST = LOADAT + $27F        ; the last byte of the loader's own area
MAINLEN  = 400                  ; scrambled main code, table offsets 00C-19B
BITABS   = $2C                  ; BIT abs: skips the 2-byte instruction after it

; ----------------------------------------------------------------------------
; Variables.  The loader's counters are the operands of the instructions
; that use them (bufidx, bufcnt, endlo, endhi, store), 0 once the decoder
; has run; seen, marked and limit (the word that swap exchanges with MEMLO
; or MEMTOP) follow print, stored as they are.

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

; callinit: calls the init routine at INITAD with the tape stopped (the
; next record read starts it again): init routines may take their time.
callinit:
        jsr     motoroff
        jmp     (INITAD)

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
        beq     segment
        escwait

; One segment: start, end, data.  A start of $FFFF is a marker and is
; skipped; the file must begin with one.
segment:
        jsr     gethead
        sta     store + 1
        jsr     gethead
        sta     store + 2
        and     store + 1
        cmp     #$FF
        bne     @head
        sta     marked
        beq     segment         ; always: Z is still the compare's
@head:  jsr     gethead
        sta     endlo + 1
        jsr     gethead
        sta     endhi + 1
        ldx     seen            ; a whole header: until RUNAD is loaded, run
        bne     @known          ; from the start of the first segment
        lda     marked          ; which a marker must come before
        beq     notbinary
        inc     seen
        inx                     ; X = 1
@run:   lda     store + 1,x
        sta     RUNAD,x
        dex
        bpl     @run
@known:
        lda     endlo + 1       ; end below start is no segment
        cmp     store + 1
        lda     endhi + 1
        sbc     store + 2
        bcc     notbinary
        lda     store + 1       ; nor one that would overwrite us: start at
        cmp     #<(LOADLAST + 1) ; or below LOADLAST and end at or above
        lda     store + 2       ; LOADAT
        sbc     #>(LOADLAST + 1)
        bcs     @clear
        lda     endhi + 1
        cmp     #>LOADAT
        bcs     overlap
@clear: lda     #0              ; INITAD is noticed by its change: no init
        sta     INITAD + 1      ; routine lives in page zero

loadbyte:
        jsr     getbyte         ; the file must not end inside a segment
        bcs     short
store:  sta     $FFFF           ; operand: the next address to load
        lda     store + 1
endlo:  cmp     #$00            ; operand: the segment's last address
        bne     nextbyte
        lda     store + 2
endhi:  cmp     #$00
        beq     segdone
nextbyte:
        inc     store + 1
        bne     loadbyte
        inc     store + 2
        bne     loadbyte        ; always: the end check stops us first

; A segment that set INITAD gets it called before the next one is read.
segdone:
        lda     INITAD + 1
        beq     nextseg
        jsr     callinit
nextseg:
        jmp     segment

; ----------------------------------------------------------------------------
; The load errors: each puts its message's low address byte in A (the
; messages share a page), prints it and stays put, the tape stopped.
; Nothing half-loaded is ever started.
short:  lda     #<msgshort
        .byte   BITABS          ; skips the next lda
badrecord:
        lda     #<msgbad
        .byte   BITABS
notbinary:
        lda     #<msgnotbin
        .byte   BITABS
overlap:
        lda     #<msgover
        ldy     #>msgbad
        jsr     print
        jsr     motoroff
@halt:  bne     @halt           ; always: motoroff leaves Z clear

; getbyte: the next byte of the file, reading a record when the last one is
; used up.  Out: C clear and A = byte; or C set at the end-of-file record.
; A bad record (checksum, timeout, BREAK) is reported and does not return.
; Clobbers X, Y.
getbyte:
bufidx = * + 1                  ; the next data byte of the record in recbuf
        ldx     #0
bufcheck:
bufcnt = * + 1                  ; data bytes in that record: none at first
        cpx     #0
        bcc     takebyte        ; C clear from here on

; Read one record into recbuf with the motor running.  The OS's serial I/O
; uses two bytes a program may load (measured in atari800): SIO's timer
; set-up (SETVBV) leaves $02 in INTEMP, and SIO sets SKCTL from SSKCTL and
; writes it back ($07 came back $17; with $D0 the read never ended).  While
; SIO runs, their values are kept on the stack, SSKCTL as the OS has it
; after a cassette read; then they go back, as a disk loader leaves them.
; (After a bad record the two bytes stay on the stack: nothing returns.)
        ldx     #dcbend - dcb - 1
copydcb:
        lda     dcb,x
        sta     DDEVIC,x
        dex
        bpl     copydcb
        lda     #MOTORON        ; not every OS's SIO starts the motor
        sta     PACTL
        lda     INTEMP
        pha
        lda     SSKCTL
        pha
        lda     #SKCTLSIO
        sta     SSKCTL
        jsr     SIOV
        tya
        bmi     badrecord
        pla
        sta     SSKCTL
        pla
        sta     INTEMP
        ldx     #128
        lda     recbuf + 2      ; control byte
        cmp     #CTLPART
        bne     setcount
        ldx     recbuf + 3 + 127
setcount:
        stx     bufcnt          ; (no matter at the end of the file)
        ldx     #0
        cmp     #CTLEOF         ; C set for EOF only: $FC and $FA are below
        bcc     bufcheck        ; a partial record may be empty
        rts
takebyte:
        lda     recbuf + 3,x
        inx
        stx     bufidx
return: rts

; gethead: the next byte of a segment header (or of a $FFFF marker).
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

msgbad:     .byte   "TAPE READ ERROR", ATEOL
msgshort:   .byte   "FILE ENDS TOO SOON", ATEOL
msgnotbin:  .byte   "NOT A BINARY FILE", ATEOL
msgover:    .byte   "OVERLAPS THE LOADER", ATEOL
        .assert >msgbad = >msgshort && >msgbad = >msgnotbin && >msgbad = >msgover, error, "the messages must share a page"
; The skipped lda's read from page <msg: RAM, never a register.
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
        ldx     #MAINLEN / 2
@loop:  lda     mainstart - 1,x
        eor     #KEY
        sta     mainstart - 1,x
        lda     mainstart + MAINLEN / 2 - 1,x
        eor     #KEY
        sta     mainstart + MAINLEN / 2 - 1,x
        dex
        bne     @loop
        rts

; print: writes the line at A (low) / Y (high), ended by ATEOL, to the
; screen editor.  Clobbers A, X, Y.  (It shares the decoder's 50 bytes, as
; it must outlive the record buffer below.)
print:  printline
limit:  .word   LOADLAST + 1    ; swap's word: our end for MEMLO, or (set by
        .export limit           ; tapefab) our start - 1 for MEMTOP
seen:   .byte   0               ; not 0 once a segment header has been read
marked: .byte   0               ; not 0 once a $FFFF marker has been read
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
