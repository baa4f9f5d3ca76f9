; tarvel.s - the Tarvel binary loader: a cassette boot file that loads the
; binary-load file recorded after it on the same tape and starts it.
;
; The OS cassette boot reads this table (5 records) to $0700, calls $0706
; (which must return with carry clear) and then the init routine at $0720.
; The init routine never returns: it loads the second tape file through SIO
; in short-gap mode, calls each INITAD a segment sets with the tape stopped,
; and finally jumps through RUNAD.
;
; Memory: the table at $0700-$092F, variables at $0930-$097F and the OS
; cassette buffer CASBUF ($03FD-$047F).  Page zero $D0/$D1 is used only while
; decoding, before anything is loaded.  Page 6 and $0980 up belong to the
; program being loaded.
;
; The main code ($070C-$089B) is stored exclusive-or'ed with KEY; the
; decoder restores it in place during the boot.  scripts/gen-loader.sh does
; the scrambling when it turns this file into src/loader_image.cpp.

        .include "atari.inc"

; ----------------------------------------------------------------------------
; Equates of our own

KEY      = $A5                  ; scrambling byte, the decoder's operand
        .export KEY             ; read by scripts/gen-loader.sh
TIMEOUT  = 60                   ; SIO timeout, 64-frame units: >70 s on PAL,
                                ; well past a 20 s leader
MOTORON  = $34                  ; PACTL: cassette motor line active
MOTOROFF = $3C                  ; PACTL: cassette motor line inactive
CTLFULL  = $FC                  ; record control bytes as the OS writes them
CTLPART  = $FA                  ;   partial: byte count in the last data byte
CTLEOF   = $FE                  ;   end of file
RECDATA  = CASBUF + 3           ; 128 data bytes behind speed bytes and control
RECCOUNT = CASBUF + 3 + 127     ; byte count of a partial record
LINELEN  = 64                   ; longest line we print

LOADAT   = $0700                ; where the boot puts the table

; ----------------------------------------------------------------------------
; Page zero, used by the decoder alone

        .zeropage
ptr:    .res    2               ; $D0/$D1: the decoder's pointer

; ----------------------------------------------------------------------------
; Variables, behind the table

        .bss
bufidx: .res    1               ; next byte of the record in CASBUF
bufcnt: .res    1               ; data bytes in that record
segend: .res    2               ; last address of the segment being loaded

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
dcb:    .byte   $60             ; DDEVIC: the cassette
        .byte   $00             ; DUNIT
        .byte   'R'             ; DCOMND: read
        .byte   $40             ; DSTATS: data from the device
        .word   CASBUF          ; DBUFLO/HI
        .byte   TIMEOUT         ; DTIMLO
        .byte   $00             ; DUNUSE
        .word   131             ; DBYTLO/HI: speed bytes, control, 128 data
        .byte   $00             ; DAUX1
        .byte   $80             ; DAUX2: short gaps, the motor keeps running
dcbend:
        .assert dcbend - dcb = DAUX2 - DDEVIC + 1, error, "DCB size"

done:   jsr     motoroff        ; the file is in: run it
        jmp     (RUNAD)         ; the stack is as the OS left it, so an RTS
                                ; from the program goes back into the OS

        .res    $20 - (* - header), $00
        .assert * = LOADAT + $20, error, "init must be at $0720"

; ----------------------------------------------------------------------------
; init: the OS calls this after the boot.  It keeps control from here on, so
; that a cartridge cannot start in its place.
init:
        lda     #0
        sta     RUNAD + 1       ; no run address yet
        sta     bufcnt          ; no record read yet

; With a cartridge in (or BASIC on an XL/XE), say so and wait for ESC with
; the tape stopped.
        lda     TRAMSZ
        beq     load
        lda     #<notice
        ldy     #>notice
        jsr     print
@wait:  lda     CH              ; KEY_NONE, or a key with CTRL, is no key
        bmi     @wait
        ldx     #KEY_NONE       ; take the key only once it has been read
        stx     CH
        cmp     #KEY_ESC
        bne     @wait
        beq     load            ; always

badrecord:
        lda     #<msgbad
        ldy     #>msgbad
        bne     fail            ; always
notbinary:
        lda     #<msgnotbin
        ldy     #>msgnotbin
; fail: stops the tape, prints the message at A/Y and stays put.  Nothing
; half-loaded is ever started.
fail:   pha
        jsr     motoroff
        pla
        jsr     print
@halt:  jmp     @halt

; print: writes the line at A (low) / Y (high), ended by ATEOL, to the
; screen editor.  Clobbers A, X, Y.
print:  ldx     #0              ; IOCB 0
        sta     ICBAL
        sty     ICBAH
        lda     #PUTREC
        sta     ICCOM
        lda     #LINELEN
        sta     ICBLL
        stx     ICBLH
        jmp     CIOV

load:
        jsr     getdata
        cmp     #$FF
        bne     notbinary
        jsr     getdata
        cmp     #$FF
        bne     notbinary
        beq     segment         ; always

; One segment: start, end, data.  A start of $FFFF is a marker and is skipped.
segment:
        jsr     getbyte
        bcc     @start
        lda     RUNAD + 1       ; the file may end between segments, once
        bne     done            ; there was one
        beq     notbinary
@start: sta     store + 1
        jsr     getdata
        sta     store + 2
        and     store + 1
        cmp     #$FF
        beq     segment
        lda     RUNAD + 1       ; until RUNAD is loaded, run from the start
        bne     @known          ; of the first segment
        lda     store + 1
        sta     RUNAD
        lda     store + 2
        sta     RUNAD + 1
@known: jsr     getdata
        sta     segend
        jsr     getdata
        sta     segend + 1
        lda     segend          ; end below start is no segment
        cmp     store + 1
        lda     segend + 1
        sbc     store + 2
        bcs     @noinit
        jmp     notbinary
@noinit:
        lda     #<noinit        ; INITAD is noticed by its change
        sta     INITAD
        lda     #>noinit
        sta     INITAD + 1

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
        bne     loadbyte          ; always: the end check stops us first

; A segment that set INITAD gets it called before the next one is read, with
; the tape stopped: init routines may take their time.
@end:   lda     INITAD
        cmp     #<noinit
        bne     @init
        lda     INITAD + 1
        cmp     #>noinit
        beq     @again
@init:  jsr     motoroff        ; the next record read starts it again
        jsr     callinit
@again: jmp     segment

callinit:
        jmp     (INITAD)

; ----------------------------------------------------------------------------
; getdata: the next byte of the file, which must not end here.
; Out: A = byte.  On end of file: a message, and no return.
getdata:
        jsr     getbyte
        bcc     noinit
        lda     #<msgshort
        ldy     #>msgshort
        jmp     fail

; getbyte: the next byte of the file, reading a record when the last one is
; used up.  Out: C clear and A = byte; or C set at the end-of-file record.
; Clobbers X, Y.
getbyte:
        ldx     bufidx
        cpx     bufcnt
        bcc     @have
        jsr     readrecord
        bcs     noinit          ; end of file
        ldx     #0
        stx     bufidx
        beq     getbyte         ; always: a partial record may be empty
@have:  lda     RECDATA,x
        inx
        stx     bufidx
        clc
noinit: rts

; readrecord: reads one record into CASBUF with the motor running.
; Out: C set at the end-of-file record; else C clear and bufcnt set.
; A bad record (checksum, timeout, BREAK) is reported and does not return.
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
        bpl     @good
        jmp     badrecord
@good:
        lda     CASBUF + 2
        cmp     #CTLEOF
        beq     @eof            ; C set
        ldx     #128
        cmp     #CTLPART
        bne     @full
        ldx     RECCOUNT
@full:  stx     bufcnt
        clc
@eof:   rts

msgbad:     .byte   "TAPE READ ERROR", ATEOL
msgshort:   .byte   "FILE ENDS TOO SOON", ATEOL
msgnotbin:  .byte   "NOT A BINARY FILE", ATEOL

mainend:
        .res    $19C - (* - header), $00
        .assert * = LOADAT + $19C, error, "main code overflows its 400 bytes"
        .assert mainend - mainstart <= 400, error, "main code too long"

; ----------------------------------------------------------------------------
; Stored as is (table offset 19C)

        rts

; decode: restores the main code in place.  Uses ptr ($D0/$D1) and leaves it
; zero.  Clobbers A, Y.
        .assert * = LOADAT + $19D, error, "decoder offset"
decode:
        lda     #<mainstart
        sta     ptr
        lda     #>mainstart
        sta     ptr + 1
        ldy     #0
@loop:  lda     (ptr),y
        eor     #KEY
        sta     (ptr),y
        inc     ptr
        bne     @next
        inc     ptr + 1
@next:  lda     ptr
        cmp     #<(LOADAT + $19C)
        bne     @loop
        lda     ptr + 1
        cmp     #>(LOADAT + $19C)
        bne     @loop
        lda     #0
        sta     ptr
        sta     ptr + 1
        rts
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
.macro  inverse text
        .repeat .strlen(text), i
        .byte   .strat(text, i) | $80
        .endrep
.endmacro
        .assert * = LOADAT + $1FE, error, "notice offset"
notice: .byte   $FD             ; buzzer
        inverse "cartridge installed"
        .byte   $1D, $9C        ; cursor down, delete line
        inverse "type <ESC> to contiue boot"
        .byte   $FD, ATEOL
tableend:
        .assert tableend - notice = 50, error, "notice length"
        .assert tableend - header = 560, error, "table size"
        .assert (tableend - header + 127) / 128 = 5, error, "boot record count"
        .assert patch = LOADAT + 9, error, "patched jump offset"
        .assert mainstart = LOADAT + $0C, error, "main code offset"
