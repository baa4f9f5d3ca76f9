; compat-probe.s - the memory probe bench/compat.sh appends to a
; binary-load file: three segments, the probe's code, INITAD naming its
; `keep` routine and RUNAD naming the probe.  Whatever loads the file
; (atari800's own loader, our tapes) thus calls `keep` after the file's
; last segment and its init routines, and then starts the probe where it
; would have started the program.  `keep` notes where that is: RUNAD as it
; stands then, as the file set it, as an init routine set it (a program
; that relocates itself to MEMLO does), or the first segment's start that
; every loader presets.  The probe writes $0000-$BFFF to H:DUMP and then
; jumps there.
;
; Assemble with -D PROBE=$xx00 (a page the file does not load into, chosen
; by xexprobe plan), link with tests/emu/progs/xex.cfg, and append the
; output to the file.
;
; The probe runs once: its first instruction becomes a JMP to the program,
; since a program that returns into the OS is started again and a second
; dump would cut the first one short.  While it writes, interrupts are off
; (IRQs masked, NMIEN 0): the dump is memory as it was when the program
; would have got control, whatever VBI or DLI routines the program's init
; routines left running.  The OS ROM is switched in for CIO (a segment may
; have written PORTB) and PORTB put back afterwards; NMIEN, which cannot be
; read, is left with the VBI on, as the OS has it.  Uses X, A and the
; IOCB #1.

        .include "atari.inc"

.ifndef PROBE
        .error  "assemble with -D PROBE=address"
.endif

IOCB1           = $10                   ; X for IOCB #1
DUMPSIZE        = $C000                 ; $0000-$BFFF

        .code

        .word   $FFFF
        .word   probe, probe_end - 1
        .org    PROBE

.proc   probe
        lda     #$4C                    ; JMP to the program from now on
        sta     probe
        lda     target
        sta     probe+1
        lda     target+1
        sta     probe+2
        sei
        lda     #0
        sta     NMIEN
        lda     PORTB
        sta     portb
        ora     #$01                    ; the OS ROM in
        sta     PORTB
        ldx     #IOCB1
        jsr     close                   ; in case the program left it open
        lda     #OPEN
        sta     ICCOM,x
        lda     #<name
        sta     ICBAL,x
        lda     #>name
        sta     ICBAH,x
        lda     #OPNOT
        sta     ICAX1,x
        lda     #0
        sta     ICAX2,x
        jsr     CIOV
        lda     #PUTCHR
        sta     ICCOM,x
        lda     #0
        sta     ICBAL,x
        sta     ICBAH,x
        lda     #<DUMPSIZE
        sta     ICBLL,x
        lda     #>DUMPSIZE
        sta     ICBLH,x
        jsr     CIOV
        jsr     close
        lda     portb
        sta     PORTB
        lda     #$40                    ; VBI on
        sta     NMIEN
        cli
        jmp     (target)

close:  lda     #CLOSE
        sta     ICCOM,x
        jmp     CIOV
.endproc

; keep: an init routine, called after everything else the file loads:
; notes RUNAD, the program's start.  Uses A.
.proc   keep
        lda     RUNAD
        sta     target
        lda     RUNAD+1
        sta     target+1
        rts
.endproc

name:   .byte   "H:DUMP", $9B
portb:  .res    1
target: .res    2
probe_end:

        .assert probe_end - probe <= 256, error, "the probe fits one page"

        .word   INITAD, INITAD + 1
        .word   keep
        .word   RUNAD, RUNAD + 1
        .word   probe
