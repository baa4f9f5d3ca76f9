; turbo.s - the turbo reader: one block of a turbo tape (doc/turbo-tape.md)
; from the level of the cassette data-in line, SKSTAT bit 4, which the
; recorder's decoder sets from the tones.  Included by fast.s when TURBO is
; defined, in its first stage: the first stage reads the rest of the loader
; with it.
;
; A block is bits of one bit time each, mark (1) or space (0): a pilot of
; alternating bits, a space first; a pause of mark; a 0 that starts the
; bits; then the block's bytes, least significant bit first, with a stuffed
; bit, the opposite, after every 8 equal bits in a row (so that no run of
; the level is longer than 8 bits), which the reader drops.
;
; The reader times the level in units of a 16-cycle loop, with the screen's
; DMA and every interrupt off, so that every unit takes the same time (even
; a vertical blank that only counts the clock costs the OS's NMI entry and
; exit; RTCLOK stands still meanwhile).  From the pilot it takes the bit
; time T, the mean of a space and a mark run, and for each level the mean
; length of a one-bit run of it: the decoder delays a change to one level
; more than a change to the other, which lengthens every run of one level
; and shortens every run of the other by the same amount.  Then it follows
; every change: after a change it samples half a one-bit run of the new
; level later, and every T after that while the level holds, so that a run
; of n bits gives n samples however the decoder shifted its ends.  The
; tape's speed, the decoder's delays and the machine's clock (PAL or NTSC)
; cancel out, and so does the rate: a bit time from 0.4 to 1.5 ms reads.
; The pause, the first time the level holds for 2.5 T, ends the pilot.
; The background colour shows each byte as it comes (stripes).
;
; The including file provides count (2 bytes), the decoder's page-zero
; cells LZSRC (a pointer) and LZCRC/LZTMP (the check value), and
; lzcheckinit / lzcheckbyte.

TBSKIP   = 8                    ; runs skipped before the pilot is timed
TBTIMED  = 64                   ; runs timed: 32 of each level
TBMINT   = 40                   ; T in units (about 10 us): under 0.4 ms
TBMAXT   = 160                  ; it is noise, over 1.5 ms no pilot
VBIONLY  = $40                  ; NMIEN: the vertical blank interrupt only

; The reader's cells: SIO's page zero, which nothing uses once the boot is
; done (the turbo loader never calls SIO, and every interrupt is off while
; it reads).
level    = STATUS               ; the line's level: $10 mark, 0 space
tlo      = STATUS + 1           ; T less a sample's work, 1/256 units
thi      = STATUS + 2
tbx      = STATUS + 3           ; scratch
hspace   = STATUS + 4           ; the first sample after a change to space,
hmark    = STATUS + 5           ; to mark, in units
sumlo    = STATUS + 6           ; the pilot's sums for each level: space,
sumhi    = STATUS + 8           ; mark
tacc     = STATUS + 10          ; the fraction of the samples' times
nbits    = STATUS + 11          ; the byte's bits still to come (0: the
                                ; bytes have not begun)
tbbyte   = STATUS + 12          ; the byte coming in
lock     = STATUS + 13          ; bit 7 set once the pause has come
nrun     = STATUS + 14          ; samples since the last change
keep     = STATUS + 15          ; 0: the next sample is a stuffed bit
        .assert keep <= FEOF, error, "the reader's cells in SIO's page zero"

; Cycles.  The poll reads SKSTAT 3 cycles into its 16, so a change is seen
; on average 8 cycles after it comes.  A sample follows the one before
; 16 X + TBSAMPLE - 1 cycles later; the first sample after a change comes
; 16 X + TBSPACE (or TBMARK) - 4 cycles after the change is seen.  The
; reader takes these off in 1/256 units.
TBSAMPLE = 50
TBSPACE  = 28
TBMARK   = 27
; A byte's last bit's sample, with the work on the byte, takes 159 cycles
; where another takes TBSAMPLE: that many units less.
TBBYTE8  = (159 - TBSAMPLE + 8) / 16
TBADJT   = (TBSAMPLE - 1) * 16 + TBOVER * 16
; After a change: (TBSPACE + 4) * 16 or (TBMARK + 4) * 16, 512 or 496; the
; reader takes their mean off both (less 128 to round to whole units).
TBADJH   = (TBSPACE + TBMARK + 8) * 8 - 128 + TBOVER * 8

; turboblock: reads `count` bytes (the block's, its CRC-16 last, high byte
; first) to LZSRC on, with the motor on, and checks the CRC of all of them
; (0 when whole) as they come.  Out: carry clear when the block is whole;
; interrupts and the display as before (the vertical blank puts DMACTL back
; from SDMCTL).  Clobbers A, X, Y, count, LZSRC, LZCRC, LZTMP.  Without
; TBLIMIT it waits for a pilot for ever, as a loader must while the tape
; is stopped.  With TBLIMIT defined (the test tape's program, which must
; come to its verdict however bad the signal), it gives the block up when
; the line has stayed put for 256 units tblimit times (a word the caller
; sets; 0: 65536 times, about 150 s) while it looks for a pilot, and goes
; to the caller's tbquit.
turboblock:
        jsr     lzcheckinit
        lda     #MOTORON
        sta     PACTL
        sei

; samepage TARGET, after a branch whose cycles the reader counts: it takes
; no extra cycle for crossing a page.
.macro  samepage target
        .assert >* = >target, error, "a timed branch crosses a page"
.endmacro

; The pilot: skip a few runs (the gap before it, the recorder's first
; moments), time 64 (32 of each level), each the count of the poll from
; change to change: the work between two runs is 4 units less TBOVER
; cycles, which every run's count has too many (the level is not read
; first: the first run skipped is then no run at all).  Every start turns
; the interrupts and the display off (again, after the first): one lda #0
; for both, two bytes of the first stage.
TBOVER   = 2
tbfind: lda     #0
        sta     NMIEN
        sta     DMACTL
        ldx     #<(sumlo - nrun - 1)
@clear: sta     nrun + 1,x      ; page zero wraps: sumlo to nrun
        inx
        bne     @clear          ; X = 0: the first run's count
        ldy     #TBSKIP + TBTIMED
        sty     keep            ; not 0: no stuffed bit to come
@cpoll: lda     SKSTAT          ; 4
        and     #$10            ; 2
        cmp     level           ; 3
        bne     @cedge          ; 2, 3 taken
        samepage @cedge
        inx                     ; 2
        bne     @cpoll          ; 3
        samepage @cpoll
.ifdef TBLIMIT
        dec     tblimit         ; a gap, no pilot yet: one pass of
        bne     tbfind          ; tblimit's
        dec     tblimit + 1
        bne     tbfind
        jmp     tbquit          ; the caller's: the block given up
.else
        beq     tbfind          ; always: a gap, no pilot yet
.endif
@cedge: sta     level           ; 3
        cpy     #TBTIMED + 1    ; 2
        bcs     @cnext          ; 2
        samepage @cnext
        stx     tbx             ; 3
        lsr     a               ; 8: 1 when the run that ended was a
        lsr     a               ; space, and the carry clear (bits 0-3
        lsr     a               ; of the level are 0)
        lsr     a
        eor     #1              ; 2: the sums' index, 0 space, 1 mark
        tax                     ; 2
        lda     sumlo,x         ; 4
        adc     tbx             ; 3
        sta     sumlo,x         ; 4
        lda     sumhi,x         ; 4
        adc     #0              ; 2
        sta     sumhi,x         ; 4
@cnext: ldx     #4              ; 2
        dey                     ; 2
        bne     @cpoll          ; 3
        samepage @cpoll
        .assert 12 + 50 + TBOVER = 4 * 16, error, "the pilot's runs are timed whole"

; The sum of both, S + M, is 64 T.  Half a one-bit run of a level, its mean
; less half T: (4 S - (S + M)) / 128 units for a space, (4 M - (S + M)) /
; 128 for a mark; in 1/256 units 2 (4 S - (S + M)), less the work after a
; change, rounded.  Each sum is under 2^13 (32 runs of at most 255 units),
; S + M under 2^14 once in range: every shift below leaves the carry
; clear, which the subtraction after it takes as 1 more off.
        clc
        lda     sumlo
        adc     sumlo + 1
        sta     tlo
        lda     sumhi
        adc     sumhi + 1
        sta     thi
        sbc     #>(TBMINT * 64) - 1 ; the carry clear from the add
        cmp     #>((TBMAXT - TBMINT) * 64)
        bcs     tbfind
        ldx     #<-2            ; space, then mark (page zero wraps)
@half:  asl     sumlo + 2,x     ; 4 S
        rol     sumhi + 2,x
        asl     sumlo + 2,x
        rol     sumhi + 2,x
        lda     sumlo + 2,x     ; less S + M, and 1
        sbc     tlo
        sta     sumlo + 2,x
        lda     sumhi + 2,x
        sbc     thi
        asl     sumlo + 2,x     ; twice that
        rol     a
        ldy     sumlo + 2,x     ; less the work after a change, 2 less
        cpy     #<(TBADJH - 2)  ; for the 1
        sbc     #>(TBADJH - 2)
        sta     hspace + 2,x
        inx
        bne     @half           ; X = 0: 256 units to the first sample
; T in 1/256 units, 4 (S + M), less a sample's work (and 1 less for the 1).
        asl     tlo
        rol     thi
        asl     tlo
        rol     thi
        lda     tlo
        sbc     #<(TBADJT - 1)
        sta     tlo
        lda     thi
        sbc     #>(TBADJT - 1)
        sta     thi
; The wait for the pause: 2.5 T (its work aside), at most 255 units.  The
; pilot's runs are one bit, the pause's six: the first sample that comes
; is the pause, at every rate.  T is under TBMAXT, so 1.5 T fits in a byte.
        .assert TBMAXT * 3 / 2 < 256, error, "1.5 T fits in a byte"
        lsr     a               ; T / 2, its last bit in the carry
        adc     thi
        adc     thi             ; the carry clear from the first add
        bcc     @pause
        lda     #255
@pause: sta     tbwait + 1

; The bits.  X counts down to the next sample (0: 256 units).  Before the
; pause every change waits 2.5 T: the first sample that comes is the
; pause.  The first change to space after it starts the bits: its own (a
; 0, shifted out again by the first byte's eighth bit), then the bytes,
; least significant bit first, with a stuffed bit (the opposite) after
; every 8 equal bits in a row, which the reader drops: the first sample
; after a run of exactly 8.
tbpoll: lda     SKSTAT          ; 4
        and     #$10            ; 2
        cmp     level           ; 3
        bne     tbedge          ; 2, 3 taken
        samepage tbedge
        dex                     ; 2
        bne     tbpoll          ; 3, 2 at a sample
        samepage tbpoll
        cmp     #$10            ; 2: the bit, in the carry
        inc     nrun            ; 5
        lda     keep            ; 3
        beq     tbdrop          ; 2
        samepage tbdrop
        lda     nbits           ; 3
        beq     tbidle          ; 2
        samepage tbidle
        ror     tbbyte          ; 5
        dec     nbits           ; 5
        beq     tbbyte8         ; 2
        samepage tbbyte8
        clc                     ; 2
tbnext: lda     tacc            ; 3: T, its fraction carried along
        adc     tlo             ; 3
        sta     tacc            ; 3
        lda     thi             ; 3
        adc     #0              ; 2
        tax                     ; 2
        bne     tbpoll          ; 3: always, T is 40 units or more
        samepage tbpoll
        .assert 2 + 5 + 3 + 2 + 3 + 2 + 5 + 5 + 2 + 2 + 3 + 3 + 3 + 3 + 2 + 2 + 3 = TBSAMPLE, error, "TBSAMPLE"
tbdrop: inc     keep            ; a stuffed bit (5 cycles less than a bit)
        clc
        bcc     tbnext          ; always
        samepage tbnext

; A change: the next sample half a one-bit run of the new level later.
tbedge: sta     level           ; 3
        lda     nrun            ; 3: a run of 8 is followed by a stuffed
        eor     #8              ; 2  bit
        sta     keep            ; 3
        lda     #0              ; 2
        sta     nrun            ; 3
        bcc     tbspace         ; 2, 3 taken: the poll's compare, new < old
        samepage tbspace
        ldx     hmark           ; 3
        lda     nbits           ; 3
        bne     tbpoll          ; 3
        samepage tbpoll
        .assert 3 + 3 + 2 + 3 + 2 + 3 + 2 + 3 + 3 + 3 = TBMARK, error, "TBMARK"
tbwait: ldx     #0              ; operand: 2.5 T, set above, never 0
        bne     tbpoll          ; always
        samepage tbpoll
tbspace: ldx    hspace          ; 3
        lda     nbits           ; 3
        bne     tbpoll          ; 3
        samepage tbpoll
        .assert 3 + 3 + 2 + 3 + 2 + 3 + 3 + 3 + 3 + 3 = TBSPACE, error, "TBSPACE"
        bit     lock
        bpl     tbwait          ; the pilot
        samepage tbwait
        lda     #9              ; after the pause: the bits start
        sta     nbits
        bne     tbpoll          ; always
        samepage tbpoll

; A sample before the bytes: 2.5 T with no change, the pause.
tbidle: sec
        ror     lock            ; bit 7 set from now on
        bne     tbwait          ; always
        samepage tbwait

; A byte's eighth bit: the byte is in, and goes to its place.  The next
; sample comes T after this one, less this work.
tbbyte8:
        lda     #8
        sta     nbits
        lda     tbbyte
        ldy     #0
        sta     (LZSRC),y
        sta     COLBK           ; stripes
        jsr     lzcheckbyte
        inc     LZSRC
        bne     @count
        inc     LZSRC + 1
@count: lda     count
        bne     @low
        dec     count + 1
@low:   dec     count
        lda     count
        ora     count + 1
        beq     tbend
        lda     thi
        sec
        sbc     #TBBYTE8
        tax
        jmp     tbpoll

; The block is in, or it broke off: the interrupts back, and the CRC of all
; its bytes must be 0.
tbend:  lda     #VBIONLY        ; the OS's vertical blank again
        sta     NMIEN
        cli
; tbcrc: carry clear when the check value LZCRC is 0.  Clobbers A.
tbcrc:  lda     LZCRC
        ora     LZCRC + 1
        cmp     #1              ; carry set when not 0
        rts
