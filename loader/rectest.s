; rectest.s - the recorder test tape's program (doc/turbo-tape.md, "The
; test tape"): a cassette boot file that reads test blocks at each of the
; turbo rates in turn, from the slowest up, and says on the screen, for
; each, whether it read and with what margin, the tape's speed and the
; decoder's bias, and at the end the fastest rate this recorder takes.
;
; It comes as a turbo tape's loader does: a first stage in standard
; records at 720 baud, which the OS cassette boot loads to $0700, and the
; rest as block 0 at /t's rate, which the first stage reads with the turbo
; reader.  Then come the test blocks, for each rate in the order `layout`
; says:
;
;   'M'  a measured block: the pilot and pause of a turbo block, then the
;        test runs (`tpat`, REPS times over): runs of every length from 1
;        to 8 bits (the stuffing limit) after runs of every length of the
;        other level, alternations and long runs of 8.  The program times
;        every run in units of the turbo reader's 16-cycle poll, takes the
;        bit time T and each level's bias from the pilot as the turbo reader
;        does (TBSKIP, TBTIMED), and measures how far each test run lies from
;        the length it was written with: a run of n bits read against
;        T and its level's bias lies between the turbo reader's decision
;        points at (n - 1/2) T and (n + 1/2) T; its margin is its distance
;        from the nearer one, as a share of T / 2.
;   'R'  a real block: 1024 bytes (their CRC-16 last) read by the turbo
;        loader's own reader, turboblock (turbo.s), which must find their
;        CRC whole.
;
; A rate READS when every block read (every measured run between its
; decision points, every real block's CRC whole) and the weakest run kept
; MINMARGIN % of half a bit (MINFAST above FASTRATE bit/s); the last line
; names the fastest such rate (or plain /t, with little margin, when the
; slowest read with MINLITTLE % or more; else /z).  When the first stage's
; last record or block 0 does not read, a turbo tape's would not either:
; the first stage says so, and names /z.
;
; tapefab writes the rates and, for each, the bit time it would measure at
; the nominal speed (the parameters after the boot header); the test runs
; and the layout are read from this program's image by tapefab, so that
; what is written and what is expected are one table.

        .include "atari.inc"
        .include "cassette.inc"

; ----------------------------------------------------------------------------
; Page zero: the OS's floating point area and above ($80 on), which nothing
; else uses here (the program never returns to a cartridge or to BASIC).
LZSRC    = $80                  ; 2: where turboblock puts the next byte
LZCRC    = $82                  ; 2: the check value
LZTMP    = $84                  ; 1: its scratch
count    = $85                  ; 2: turboblock's bytes still to come
mlevel   = $87                  ; the line's level: $10 mark, 0 space
mhi      = $88                  ; a run's length in units, high byte
mptr     = $89                  ; 2: where the next run's low byte goes
mptrh    = $8B                  ; 2: and its high byte
nlong    = $8D                  ; long runs met while no block has come
level0   = $8E                  ; the level of run 0 (the gap: $10)
nruns    = $8F                  ; 2: runs timed
pl       = $91                  ; 2: processing: the runs' low bytes,
ph       = $93                  ; 2: their high bytes,
pe       = $95                  ; 2: the runs expected
left     = $97                  ; 2: runs still to look at
t16      = $99                  ; 2: T in 1/16 units
b16      = $9B                  ; 2: the space runs' bias, 1/16 units, signed
maxd     = $9D                  ; 2: the farthest run from its length
v16      = $9F                  ; 2: scratch
par      = $A1                  ; bit 0: 1 while the run is a space
prod     = $A2                  ; 3: muldiv's product, then quotient
rem      = $A5                  ; 2: its remainder
divisor  = $A7                  ; 2
mulk     = $A9                  ; muldiv's factor
lp       = $AA                  ; the line's next column
ri       = $AB                  ; the rate being tested
bi       = $AC                  ; the block within it
ptr      = $AD                  ; 2: scratch pointer
rgood    = $AF                  ; 0 while every block of the rate read
rpct     = $B0                  ; the weakest measured margin, % (signed)
rmeas    = $B1                  ; 0 until a measured block gave T and bias
rspeed   = $B2                  ; the tape's speed, % (signed)
rbias    = $B3                  ; the bias, % (signed)
mpct     = $B4                  ; a measured block's margin, % (signed)
mgood    = $B5                  ; 0 when a measured block read
best     = $B6                  ; 2: the fastest rate that reads (0: none)
neg      = $B8                  ; bit 7: the number printed is negative
tnom     = $B9                  ; 2: the nominal T of the rate, 1/16 units
slowok   = $BB                  ; the slowest rate: 0 did not read, 1 read
                                ; with less than MINLITTLE, 2 with more
tblimit  = $BC                  ; 2: the reader's patience (turbo.s), and
tbsp     = $BE                  ; the stack when it was called
passing  = $BF                  ; bit 7: measure only passes a block over
minm     = $C0                  ; the margin the rate must keep, %
        .assert minm < $100, error, "page zero"
TBLIMIT  = 1                    ; the reader gives up on a block that
                                ; never comes (tbquit)
RLIMIT   = 4096                 ; for a real block: 256 units without a
                                ; change that many times, 9.5 s, as long
                                ; as a measured block is waited for
                                ; (MTIMEOUT): a pause in the playing
                                ; costs no verdict

; negw W: the signed word W on page zero negated, in place (A changed).
.macro  negw    w
        .assert w + 1 < $100, error, "negw takes a page-zero word"
        lda     #0
        sec
        sbc     w
        sta     w
        lda     #0
        sbc     w + 1
        sta     w + 1
.endmacro

; putmsg MSG: appends the text at MSG to the line (puts).
.macro  putmsg  msg
        lda     #<msg
        ldy     #>msg
        jsr     puts
.endmacro

; Memory past the program.
RUNLO    = $2000                ; the runs' lengths in units: low bytes,
RUNHI    = $3000                ; high bytes
RUNMAX   = $1000                ; runs a block may have
EXPN     = $4000                ; the test runs' lengths in bits
RBUF     = $5000                ; a real block's bytes
LINE     = $0600                ; the line being built (page 6)
MT       = $0680                ; n T for n = 0 to 8, 1/16 units
RBLOCK   = 1024                 ; its length, CRC included
        .export RBLOCK

; The measured block.
MLONG    = 6                    ; a run of 6 * 256 units or more (15 ms)
                                ; ends the block, or comes before it
MINRUNS  = 256                  ; fewer runs than this before a long run:
                                ; it was the gap, not a block
MTIMEOUT = 16                   ; long runs (from 0.64 s apart) before the
                                ; block is given up for lost
PILOT    = 120                  ; the pilot's runs, the pause the last one
PAUSE    = 6                    ; the pause with the pilot's last bit
REPS     = 5                    ; the test runs, this many times over
        .export PILOT, PAUSE, REPS
MINMARGIN = 30                  ; % of half a bit: a rate READS with this
                                ; much left (doc/turbo-tape.md says why),
MINFAST  = 35                   ; this much above FASTRATE bit/s, where a
FASTRATE = 1250                 ; change's jitter is a larger share of a bit
MINLITTLE = 13                  ; the slowest rate read with less than this:
                                ; no turbo tape is named (through the
                                ; recorder model its programs failed at
                                ; 12 % and less, and loaded from 13 %)
MAXRATES = 8

; ----------------------------------------------------------------------------
; The first stage (BOOT), as a turbo tape's: 3 boot records and the record
; the OS boot reads after them (where it expects an end of file) to its
; cassette buffer, whose last two bytes are the CRC-16 of its others.  It
; reads the rest of the program (MAIN) as a turbo block at /t's rate,
; block 0, with the turbo loader's reader, and runs it.

        .segment "BOOT"
header:
        .byte   $00                     ; flags
        .byte   TBBOOTRECS              ; records to boot
        .word   header                  ; load address
        .word   init                    ; init address
        clc                             ; the boot continuation
        rts

init:   jsr     lzcheckinit
        ldy     #0
@copy:  lda     CASBUF + 3,y            ; the fourth record to its place
        sta     tbextra,y
        jsr     lzcheckbyte
        iny
        bpl     @copy
        lda     LZCRC
        ora     LZCRC + 1
        bne     @bad
        lda     #<main
        sta     LZSRC
        lda     #>main
        sta     LZSRC + 1
        lda     #<(mainend - main + 2)
        sta     count
        lda     #>(mainend - main + 2)
        sta     count + 1
        jsr     turboblock
        bcs     @bad
        jmp     main
@bad:   jsr     motoroff                ; stop, say so, stay put
        lda     #<msgbad
        ldy     #>msgbad
        jsr     print
@halt:  jmp     @halt

motoroff:
        lda     #MOTOROFF
        sta     PACTL
        rts

; print: writes the line at A (low) / Y (high), ended by ATEOL, to the
; screen editor.  Clobbers A, X, Y.
print:  printline

; The check value, which checks the fourth record before it is in place;
; then the turbo loader's reader.
        .include "lzcheck.s"
init_end:
        .include "turbo.s"
; The first stage's message comes after the reader, whose timed branches
; must not cross a page.  It falls in the fourth record, so a fourth record
; that fails its CRC may garble the message it causes, as in the turbo
; loader's first stage.
msgbad: .byte   "TURBO FAILS: BOOT AGAIN, ELSE USE /Z", ATEOL
TBBOOTRECS = 3
tbextra  = header + 128 * TBBOOTRECS
        .assert * <= tbextra + 126, error, "the first stage outgrew its four records"
        .assert init_end <= tbextra, error, "what checks the last record must come before it"
        .res    tbextra + 126 - *, 0
        .word   0

; ----------------------------------------------------------------------------
; The rest (MAIN, block 0): the parameters, the tables and the test.

        .segment "MAIN"
main:   jmp     start

; Filled in by tapefab (little-endian words):
nrates:   .byte   0                     ; rates to test, slowest first
rates:    .res    MAXRATES * 2, 0       ; each in bits a second
tpal:     .res    MAXRATES * 2, 0       ; T at the nominal speed, 1/16
tntsc:    .res    MAXRATES * 2, 0       ; units, on a PAL and an NTSC machine
        .export nrates, rates, tpal, tntsc, MAXRATES

; Each rate's blocks, in the order they come.
layout:   .byte   "MRM"
layoutend:
        .export layout, layoutend

; The test runs, two to a byte, the first in the low nibble; 0 is no run.
; They alternate, a space first (the pause before them is mark); there are
; an odd number of them, so that REPS (odd) times over they end in a space
; and the mark after the block follows.
tpat:
        .repeat 8, ra                   ; a space run of a + 1 bits, then
        .repeat 8, rb                   ; a mark run of b + 1: every pair
        .byte   (ra + 1) | ((rb + 1) << 4)
        .endrep
        .endrep
        .byte   $01                     ; one run: the levels turn round
        .repeat 8, ra                   ; the same pairs, a mark first
        .repeat 8, rb
        .byte   (ra + 1) | ((rb + 1) << 4)
        .endrep
        .endrep
        .res    32, $11                 ; alternations
        .res    16, $88                 ; long runs of both levels
tpatend:
        .export tpat, tpatend
NTEST    = (2 * 64 + 1 + 2 * 64 + 64 + 32) * REPS
        .assert NTEST & 1, error, "the test runs must end in a space"
NEXP     = 1 + PILOT + NTEST            ; the gap's run, the pilot, the test
        .assert NEXP < RUNMAX, error, "the runs fit their buffers"

msgtitle: .byte   "TAPEFAB RECORDER TEST", ATEOL
msgwait:  .byte   "READING, FROM THE SLOWEST RATE UP", ATEOL

; ----------------------------------------------------------------------------
; start: from the first stage; it never returns.
start:  lda     #<msgtitle
        ldy     #>msgtitle
        jsr     print
        lda     #<msgwait
        ldy     #>msgwait
        jsr     print
        jsr     expect
        lda     #0
        sta     best
        sta     best + 1
        sta     slowok
        sta     passing
        sta     ri
rate:   lda     ri                      ; the nominal T on this machine
        asl     a
        tax
        lda     PAL                     ; bits 1-3 clear: PAL
        and     #$0E
        bne     @ntsc
        lda     tpal,x
        sta     tnom
        lda     tpal + 1,x
        bne     @tnom                   ; always: T is over 255/16 units
@ntsc:  lda     tntsc,x
        sta     tnom
        lda     tntsc + 1,x
@tnom:  sta     tnom + 1
        lda     #0
        sta     rgood
        sta     rmeas
        sta     bi
        lda     #100
        sta     rpct
block:  ldx     bi
        lda     layout,x
        cmp     #'R'
        beq     @real
        jsr     measure
        jsr     judge
        lda     mgood
        ora     rgood
        sta     rgood
        lda     mpct                    ; the weakest margin (signed)
        sec
        sbc     rpct
        bvc     @nov
        eor     #$80
@nov:   bpl     @next
        lda     mpct
        sta     rpct
        jmp     @next
; A real block is read only when a measured block of the rate came whole
; (its pilot one the reader takes): turboblock waits for a pilot for as
; long as it takes, and where a recorder does not pass the rate at all it
; would wait past the tape's end, the screen off, and the verdicts never
; shown.  Otherwise the block is passed over (measure, its runs dropped)
; and the rate fails.
@real:  lda     rmeas
        bne     @read
        lda     #$80
        sta     passing
        jsr     measure
        lda     #0
        sta     passing
        lda     #1
        bne     @failed                 ; always
@read:  lda     #<RLIMIT                ; and gives up on it when its
        sta     tblimit                 ; pilot never comes
        lda     #>RLIMIT
        sta     tblimit + 1
        tsx                             ; the stack inside turboblock
        dex
        dex
        stx     tbsp
        lda     #<RBUF
        sta     LZSRC
        lda     #>RBUF
        sta     LZSRC + 1
        lda     #<RBLOCK
        sta     count
        lda     #>RBLOCK
        sta     count + 1
        jsr     turboblock
        lda     #0
        rol     a                       ; 1 when the CRC did not hold
@failed: ora    rgood
        sta     rgood
@next:  inc     bi
        lda     bi
        cmp     #layoutend - layout
        bne     block
        jsr     report
        inc     ri
        lda     ri
        cmp     nrates
        beq     verdict
        jmp     rate

; The verdict: the fastest rate that reads with the margin; else the
; slowest, when it read with MINLITTLE % or more (/t's rate loads with
; less at most sets of the recorder model); else none.
verdict:
        jsr     motoroff
        lda     best
        ora     best + 1
        beq     @none
        putmsg  msguse
        lda     best            ; /t's own rate is plain /t
        cmp     rates
        bne     @rate
        lda     best + 1
        cmp     rates + 1
        beq     @with
@rate:  lda     #'='
        jsr     putc
        lda     best
        ldx     best + 1
        jsr     putdec
@with:  putmsg  msgwith
        jmp     @show
@none:  lda     slowok
        beq     @nothing
        cmp     #2
        bne     @toolittle
        putmsg  msguse
        putmsg  msglittle
        jmp     @show
@toolittle:
        putmsg  msgtoolittle
        jmp     @show
@nothing:
        putmsg  msgnone
@show:  jsr     endline
halt:   lda     #0              ; no attract mode: the screen stays as it
        sta     ATRACT          ; is until the machine is switched off
        jmp     halt

msguse:   .byte   "USE /T", 0
msgwith:  .byte   " WITH THIS RECORDER", 0
msglittle: .byte  ": READS, LITTLE MARGIN", 0
msgnone:  .byte   "NO TURBO RATE READS: USE /Z", 0
msgtoolittle: .byte "/T HAS TOO LITTLE MARGIN: USE /Z", 0

; ----------------------------------------------------------------------------
; tbquit: the turbo reader (turbo.s, TBLIMIT) gives a block up: back to
; turboblock's caller, the interrupts on, the carry set.  (Reading block 0
; it never does in time: tblimit is 0 from the cold start, 150 s of a
; silent line.)
tbquit: ldx     tbsp
        txs
        lda     #VBIONLY                ; the OS's vertical blank again
        sta     NMIEN
        cli
        sec
        rts

; measure: times the runs of one measured block into RUNLO/RUNHI: run 0 is
; the gap before it (or whatever run the reader came in on), then every run
; to the block's end, the first run of MLONG * 256 units or more after
; MINRUNS of them.  A long run after fewer is a gap: the runs start again
; from it.  Out: nruns (0 when no block came for MTIMEOUT long runs, RUNMAX
; when it never ended), level0.  The motor on; the display and every
; interrupt off meanwhile, as turboblock has them.
measure:
        lda     #MOTORON
        sta     PACTL
        sei
        lda     #0
        sta     NMIEN
        sta     DMACTL
        sta     nlong
        sta     mhi
        jsr     mstart
        lda     SKSTAT
        and     #$10
        sta     mlevel
        sta     level0
        ldx     #0
; The poll: 16 cycles, a unit, as turboblock's.  X counts a run's units,
; mhi its 256s; the pass on which X wraps takes two units (X goes on to 1).
mpoll:  lda     SKSTAT          ; 4
        and     #$10            ; 2
        cmp     mlevel          ; 3
        bne     medge           ; 2, 3 taken
        inx                     ; 2
        bne     mpoll           ; 3
        inc     mhi             ; 5
        inx                     ; 2
        lda     mhi             ; 3
        cmp     #MLONG          ; 2
        beq     mlong           ; 2
        jmp     mpoll           ; 3
        .assert 4 + 2 + 3 + 2 + 2 + 2 + 5 + 2 + 3 + 2 + 2 + 3 = 2 * 16, error, "a wrap takes two units"
; A change: the run's length goes to its place, and its low byte to the
; background colour (stripes: the screen is off meanwhile).  From the
; poll's read of the change to the next read, 12 cycles of the poll and
; this work: X starts with them, so that every run is counted whole.
medge:  sta     mlevel          ; 3
        txa                     ; 2
        sta     (mptr),y        ; 6
        sta     COLBK           ; 4
        lda     mhi             ; 3
        sta     (mptrh),y       ; 6
        lda     #0              ; 2
        sta     mhi             ; 3
        iny                     ; 2
        beq     mpage           ; 2, 3 taken
        nop                     ; 14 cycles of nothing: a whole unit
        nop
        nop
        nop
        nop
        nop
        nop
        ldx     #4              ; 2
        jmp     mpoll           ; 3
        .assert 12 + 3 + 2 + 6 + 4 + 3 + 6 + 2 + 3 + 2 + 2 + 7 * 2 + 2 + 3 = 4 * 16, error, "a change's work is 4 units"
mpage:  inc     mptr + 1        ; 5
        inc     mptrh + 1       ; 5
        lda     mptr + 1        ; 3
        cmp     #>(RUNLO + RUNMAX) ; 2
        beq     mfull           ; 2: the buffers are full
        nop                     ; 12 cycles of nothing
        nop
        nop
        nop
        nop
        nop
        ldx     #5              ; 2
        jmp     mpoll           ; 3
        .assert 12 + 3 + 2 + 6 + 4 + 3 + 6 + 2 + 3 + 2 + 3 + 5 + 5 + 3 + 2 + 2 + 6 * 2 + 2 + 3 = 5 * 16, error, "a new page's work is 5 units"
        .assert <RUNLO = 0 && <RUNHI = 0, error, "the runs' buffers start on a page"
; Full buffers: the block never ended; or, passing a block over, the
; runs go on over the buffers' later pages, so that it ends at its gap.
mfull:  bit     passing
        bpl     mdone
        lda     #>(RUNLO + MINRUNS)
        sta     mptr + 1
        lda     #>(RUNHI + MINRUNS)
        sta     mptrh + 1
        ldx     #6
        jmp     mpoll
; A long run: the block's end, or the gap before it.
mlong:  lda     mptr + 1
        cmp     #>(RUNLO + MINRUNS)
        bcs     mdone
        .assert <MINRUNS = 0, error, "MINRUNS is whole pages"
        jsr     mstart          ; this run is run 0 again
        lda     mlevel
        sta     level0
        inc     nlong
        lda     nlong
        cmp     #MTIMEOUT
        bcs     mlost
        jmp     mpoll
mlost:  ldy     #0
        lda     #>RUNLO
        sta     mptr + 1
mdone:  sty     nruns
        lda     mptr + 1
        sec
        sbc     #>RUNLO
        sta     nruns + 1
        lda     #VBIONLY        ; the OS's vertical blank again
        sta     NMIEN
        cli
        rts

; mstart: the runs' buffers from their start.  Out: Y = 0.
mstart: lda     #<RUNLO
        sta     mptr
        lda     #>RUNLO
        sta     mptr + 1
        lda     #<RUNHI
        sta     mptrh
        lda     #>RUNHI
        sta     mptrh + 1
        ldy     #0
        rts

; ----------------------------------------------------------------------------
; judge: what the measured block's runs say.  T and the bias from runs
; TBSKIP to TBSKIP + TBTIMED - 1 of the pilot, as turboblock takes them (run
; 0 is the gap); then every test run's distance from its written length.
; Out: mgood 0 when every test run lay between its decision points, mpct
; the weakest one's margin in % of half a bit (signed; -128 when the block
; did not come whole), and for the rate's first block that gave a pilot,
; rspeed and rbias.
jout:   rts
judge:  lda     #$80
        sta     mpct
        lda     #1
        sta     mgood
        lda     level0          ; the gap is mark
        beq     jout
        lda     nruns
        cmp     #<NEXP
        bne     jout
        lda     nruns + 1
        cmp     #>NEXP
        bne     jout
; The pilot's sums: S over its space runs (odd), M over its mark runs.
        lda     #0
        sta     v16
        sta     v16 + 1
        sta     b16
        sta     b16 + 1
        ldy     #TBSKIP
@sum:   lda     RUNHI,y         ; a pilot's run is under 256 units
        bne     jout
        tya
        lsr     a
        lda     RUNLO,y
        bcc     @mark
        clc
        adc     v16
        sta     v16
        bcc     @next
        inc     v16 + 1
        bcs     @next           ; always
@mark:  adc     b16
        sta     b16
        bcc     @next
        inc     b16 + 1
@next:  iny
        cpy     #TBSKIP + TBTIMED
        bne     @sum
        .assert TBSKIP + TBTIMED < 256 && TBSKIP & 1 = 0, error, "the pilot's timed runs"
; T = (S + M) / 64 units: t16 = (S + M) / 4; a space's bias (S - M) / 64
; units: b16 = (S - M) / 4, a mark's the opposite.
        clc
        lda     v16
        adc     b16
        sta     t16
        lda     v16 + 1
        adc     b16 + 1
        lsr     a
        ror     t16
        lsr     a
        ror     t16
        sta     t16 + 1
        sec
        lda     v16
        sbc     b16
        sta     b16
        lda     v16 + 1
        sbc     b16 + 1
        cmp     #$80
        ror     a
        ror     b16
        cmp     #$80
        ror     a
        ror     b16
        sta     b16 + 1
        lda     t16             ; turboblock's bounds on T
        cmp     #<(TBMINT * 16)
        lda     t16 + 1
        sbc     #>(TBMINT * 16)
        bcc     @none
        lda     t16
        cmp     #<(TBMAXT * 16)
        lda     t16 + 1
        sbc     #>(TBMAXT * 16)
        bcc     @tok
@none:  rts
@tok:
        lda     t16
        sta     divisor
        lda     t16 + 1
        sta     divisor + 1
        lda     rmeas
        bne     @runs
; The speed, (nominal T - T) / T, and the bias, a space's over T.
        sec
        lda     tnom
        sbc     t16
        sta     v16
        lda     tnom + 1
        sbc     t16 + 1
        sta     v16 + 1
        jsr     spct
        sta     rspeed
        lda     b16
        sta     v16
        lda     b16 + 1
        sta     v16 + 1
        jsr     spct
        sta     rbias
        inc     rmeas
; n T for n = 0 to 8.
@runs:  lda     #0
        sta     MT
        sta     MT + 1
        tax
@mt:    clc
        lda     MT,x
        adc     t16
        sta     MT + 2,x
        lda     MT + 1,x
        adc     t16 + 1
        sta     MT + 3,x
        inx
        inx
        cpx     #16
        bne     @mt
        lda     #<(RUNLO + 1 + PILOT)
        sta     pl
        lda     #>(RUNLO + 1 + PILOT)
        sta     pl + 1
        lda     #<(RUNHI + 1 + PILOT)
        sta     ph
        lda     #>(RUNHI + 1 + PILOT)
        sta     ph + 1
        lda     #<EXPN
        sta     pe
        lda     #>EXPN
        sta     pe + 1
        lda     #<NTEST
        sta     left
        lda     #>NTEST
        sta     left + 1
        lda     #1              ; the first test run is a space
        sta     par
        lda     #0
        sta     maxd
        sta     maxd + 1
        .assert (1 + PILOT) & 1, error, "the first test run has an odd number"
; A run of L units, n bits written: d = 16 L - its level's bias - n T.
@run:   ldy     #0
        lda     (ph),y
        cmp     #4              ; 1024 units or more: far off
        bcc     @near
        jmp     @far
@near:
        sta     v16 + 1
        lda     (pl),y
        ldx     #4
@x16:   asl     a
        rol     v16 + 1
        dex
        bne     @x16
        sta     v16
        lda     par
        lsr     a
        bcc     @mk
        lda     v16             ; a space: less its bias
        sbc     b16             ; (the carry set)
        sta     v16
        lda     v16 + 1
        sbc     b16 + 1
        jmp     @bias
@mk:    lda     v16             ; a mark: plus a space's bias
        adc     b16             ; (the carry clear)
        sta     v16
        lda     v16 + 1
        adc     b16 + 1
@bias:  sta     v16 + 1
        lda     (pe),y
        asl     a
        tax
        sec
        lda     v16
        sbc     MT,x
        sta     v16
        lda     v16 + 1
        sbc     MT + 1,x
        sta     v16 + 1
        bpl     @abs
        negw    v16
@abs:   lda     maxd            ; the farthest so far
        cmp     v16
        lda     maxd + 1
        sbc     v16 + 1
        bcs     @step
        lda     v16
        sta     maxd
        lda     v16 + 1
        sta     maxd + 1
@step:  inc     pl
        bne     @s1
        inc     pl + 1
@s1:    inc     ph
        bne     @s2
        inc     ph + 1
@s2:    inc     pe
        bne     @s3
        inc     pe + 1
@s3:    lda     par
        eor     #1
        sta     par
        lda     left
        bne     @s4
        dec     left + 1
@s4:    dec     left
        lda     left
        ora     left + 1
        beq     @pct
        jmp     @run
@far:   lda     #$7F
        sta     maxd + 1
; The margin: 100 - 200 d / T, no lower than -99.
@pct:   lda     maxd
        sta     v16
        lda     maxd + 1
        sta     v16 + 1
        lda     #200
        sta     mulk
        jsr     muldiv
        cmp     #199
        bcc     @q
        lda     #199
@q:     sta     v16
        lda     #100
        sec
        sbc     v16
        sta     mpct
        beq     @done
        bmi     @done
        lda     #0
        sta     mgood
@done:  rts

; ----------------------------------------------------------------------------
; expect: the test runs' lengths in bits, REPS times over, to EXPN on.
expect: lda     #<EXPN
        sta     pe
        lda     #>EXPN
        sta     pe + 1
        lda     #REPS
        sta     bi
@rep:   ldx     #0
@byte:  lda     tpat,x
        and     #$0F
        beq     @high
        jsr     @put
@high:  lda     tpat,x
        lsr     a
        lsr     a
        lsr     a
        lsr     a
        beq     @nextb
        jsr     @put
@nextb: inx
        cpx     #tpatend - tpat
        bne     @byte
        dec     bi
        bne     @rep
        rts
@put:   ldy     #0
        sta     (pe),y
        inc     pe
        bne     @putok
        inc     pe + 1
@putok: rts
        .assert tpatend - tpat < 256, error, "the test runs' table is indexed by X"

; ----------------------------------------------------------------------------
; Arithmetic.

; muldiv: A = v16 * mulk / divisor (unsigned), 255 when larger.  Clobbers
; X, Y, mulk, prod, rem.
muldiv: lda     #0
        sta     prod
        sta     prod + 1
        sta     prod + 2
        ldx     #8
@mul:   asl     prod
        rol     prod + 1
        rol     prod + 2
        asl     mulk
        bcc     @mnext
        clc
        lda     prod
        adc     v16
        sta     prod
        lda     prod + 1
        adc     v16 + 1
        sta     prod + 1
        bcc     @mnext
        inc     prod + 2
@mnext: dex
        bne     @mul
        lda     #0
        sta     rem
        sta     rem + 1
        ldx     #24
@div:   asl     prod
        rol     prod + 1
        rol     prod + 2
        rol     rem
        rol     rem + 1
        lda     rem
        sec
        sbc     divisor
        tay
        lda     rem + 1
        sbc     divisor + 1
        bcc     @dnext
        sta     rem + 1
        sty     rem
        inc     prod
@dnext: dex
        bne     @div
        lda     prod + 1
        ora     prod + 2
        beq     @fits
        lda     #255
        rts
@fits:  lda     prod
        rts

; spct: A = v16 * 100 / divisor, v16 signed, held to -99 to 99.
spct:   lda     v16 + 1
        sta     neg
        bpl     @pos
        negw    v16
@pos:   lda     #100
        sta     mulk
        jsr     muldiv
        cmp     #100
        bcc     @in
        lda     #99
@in:    bit     neg
        bpl     @out
        eor     #$FF
        clc
        adc     #1
@out:   rts

; ----------------------------------------------------------------------------
; The screen: a line is built at LINE, then printed.

; report: the rate's lines: "/T=1800 READS, 30% MARGIN" (": TOO LOW" after
; it with less than MINMARGIN, MINFAST above FASTRATE; "FAILS" when a
; block did not read), then
; the speed and bias it measured.
report: putmsg  msgrate
        jsr     rateof
        jsr     putdec
        lda     rgood
        bne     @fails
        lda     ri              ; the slowest rate read
        bne     @notslow
        inc     slowok
        lda     rpct            ; (0 to 100: every run held)
        cmp     #MINLITTLE
        bcc     @notslow
        inc     slowok
@notslow:
        putmsg  msgreads
        lda     rpct
        jsr     putint
        putmsg  msgmargin
        jsr     rateof          ; MINFAST above FASTRATE, else MINMARGIN
        cmp     #<(FASTRATE + 1)
        txa
        sbc     #>(FASTRATE + 1)
        lda     #MINMARGIN
        bcc     @min
        lda     #MINFAST
@min:   sta     minm
        lda     rpct
        cmp     minm
        bcs     @good
        putmsg  msglow
        jmp     @line
@good:  jsr     rateof
        sta     best
        stx     best + 1
        jmp     @line
@fails: putmsg  msgfails
        lda     rpct
        cmp     #$80
        beq     @line
        putmsg  msgcomma
        lda     rpct
        jsr     putint
        putmsg  msgmargin
@line:  jsr     endline
        lda     rmeas
        beq     @nopilot
        putmsg  msgspeed
        lda     rspeed
        jsr     putsgn
        putmsg  msgbias
        lda     rbias
        jsr     putsgn
        lda     #'%'
        jsr     putc
        jmp     endline
@nopilot:
        putmsg  msgnopilot
        jmp     endline

; rateof: the rate being tested, A (low) / X (high).
rateof: lda     ri
        asl     a
        tax
        lda     rates,x
        pha
        lda     rates + 1,x
        tax
        pla
        rts

msgrate:    .byte   "/T=", 0
msgreads:   .byte   " READS, ", 0
msgmargin:  .byte   "% MARGIN", 0
msglow:     .byte   ": TOO LOW", 0
msgfails:   .byte   " FAILS", 0
msgcomma:   .byte   ", ", 0
msgspeed:   .byte   "  SPEED ", 0
msgbias:    .byte   "%, BIAS ", 0
msgnopilot: .byte   "  NO PILOT FOUND", 0

; putsgn: the signed byte in A with its sign ("+3", "-12", "+0").
putsgn: tay
        bmi     putint
        lda     #'+'
        jsr     putc
        tya
; putint: the signed byte in A ("-12", "30").
putint: tay
        bpl     @pos
        lda     #'-'
        jsr     putc
        tya
        eor     #$FF
        clc
        adc     #1
@pos:   ldx     #0
; putdec: the number in A (low) / X (high), in decimal.
putdec: sta     v16
        stx     v16 + 1
        lda     #0
        sta     neg             ; set once a digit is out
        ldx     #8
@pow:   ldy     #'0'
@sub:   lda     v16
        sec
        sbc     pow10,x
        pha
        lda     v16 + 1
        sbc     pow10 + 1,x
        bcc     @digit
        sta     v16 + 1
        pla
        sta     v16
        iny
        bne     @sub            ; always
@digit: pla
        tya
        cpx     #0
        beq     @put
        cmp     #'0'
        bne     @put
        bit     neg
        bpl     @skip
@put:   jsr     putc
        sec
        ror     neg
@skip:  dex
        dex
        bpl     @pow
        rts
pow10:  .word   1, 10, 100, 1000, 10000

; puts: appends the string at A (low) / Y (high), ended by 0.
puts:   sta     ptr
        sty     ptr + 1
        ldy     #0
@c:     lda     (ptr),y
        beq     @e
        jsr     putc
        iny
        bne     @c
@e:     rts

; putc: appends the character in A.  X and Y kept.
putc:   stx     prod
        ldx     lp
        sta     LINE,x
        inc     lp
        ldx     prod
        rts

; endline: prints the line built and starts a new one.
endline:
        lda     #ATEOL
        jsr     putc
        lda     #<LINE
        ldy     #>LINE
        jsr     print
        lda     #0
        sta     lp
        rts

mainend:
        .export header, main, mainend
