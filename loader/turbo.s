; turbo.s - the turbo reader: one block of a turbo tape (doc/turbo-tape.md)
; from the level of the cassette data-in line, SKSTAT bit 4, which the
; recorder's decoder sets from the tones.  Included by fast.s when TURBO is
; defined, in its boot records: the first stage reads the rest of the
; loader with it.
;
; A block is a run of segments of the line's level, each ended by the next
; change.  A pilot of short segments, then one long segment (the sync),
; then the block's bytes, eight segments each, most significant bit first:
; a short segment is a 0, a long one a 1.  Nothing here assumes a clock or
; a tape speed: the reader times segments in units of its own loop and
; takes the threshold between short and long from the pilot, for each
; level on its own (the decoder may make one level's segments longer than
; the other's), so the tape's speed, the recorder's delay and the
; machine's clock (PAL or NTSC) cancel out.  While a block is read, the
; screen's DMA and every interrupt are off, so that the loop's time is the
; same for every segment (even the vertical blank, which would only count
; the clock, costs the OS's NMI entry and exit: enough, measured through
; the recorder model, to push a short segment over the threshold); RTCLOK
; stands still meanwhile.  The background colour shows each byte as it
; comes (stripes).
;
; The including file provides count (2 bytes) and the decoder's page-zero
; cells LZSRC (a pointer) and LZCRC/LZTMP (the check value), and
; lzcheckinit / lzcheckbyte.

TBSKIP   = 8                    ; segments skipped before the pilot is timed
TBCAL    = 16                   ; segments timed: 8 of each level
TBVERIFY = 32                   ; short segments that must follow
TBMINTHR = 8                    ; a threshold under 8 units is noise
TBBYTEGAP = 7                   ; the units the work between two bytes
                                ; (the store, the CRC, the count: 116
                                ; cycles more than between two bits) keeps
                                ; the next segment's count from
VBIONLY  = $40                  ; NMIEN: the vertical blank interrupt only

; turboblock: reads `count` bytes (the block's, its CRC-16 last, high byte
; first) to LZSRC on, with the motor on, and checks the CRC of all of them
; (0 when whole) as they come.  Out: carry clear when the block is whole; interrupts and
; the display as before (the vertical blank puts DMACTL back from SDMCTL).
; Clobbers A, X, Y, count, LZSRC, LZCRC, LZTMP.
turboblock:
        lda     #MOTORON
        sta     PACTL
        sei
        lda     #0
        sta     NMIEN
        sta     DMACTL

; The pilot: short and long segments, two of each in turn (0011...), so
; that every 16 segments running hold four short and four long ones of each
; level, whatever the phase.  Skip a few segments (the gap before it, the
; recorder's first moments), time 16: a level's threshold is the mean of
; its 8, half way between its short and its long segments.  Then the
; pattern must hold for 32 segments (each bit the opposite of the one two
; before); it holds on to the sync, the first bit that breaks it.  Anything
; else starts over.
@find:  lda     SKSTAT
        and     #$10
        sta     level
        ldx     #TBSKIP
@skip:  stx     tcnt
        ldx     #0
        jsr     seg
        ldx     tcnt
        dex
        bne     @skip
        stx     sumlo           ; X = 0
        stx     sumlo + 1
        stx     sumhi
        stx     sumhi + 1
        lda     #TBCAL
        sta     tcnt
@cal:   ldx     #0
        jsr     seg
        cpx     #$FF
        beq     @find           ; a gap or a dropout: no pilot yet
        txa
        ldx     #0              ; the segment was a space when the line is
        ldy     level           ; now at mark
        bne     @add
        inx
@add:   clc
        adc     sumlo,x
        sta     sumlo,x
        bcc     @next
        inc     sumhi,x
@next:  dec     tcnt
        bne     @cal
        ldx     #1              ; thr = sum / 8, for each level
@thr:   lda     sumhi,x
        lsr     a
        ror     sumlo,x
        lsr     a
        ror     sumlo,x
        lsr     a
        ror     sumlo,x
        lda     sumlo,x
        cmp     #TBMINTHR
        bcc     @find
        sta     thr,x
        dex
        bpl     @thr
        lda     #TBVERIFY
        sta     tcnt
@verify:
        jsr     pilotbit
        bcc     @find           ; the pattern broke: not the pilot
        dec     tcnt
        bne     @verify
@sync:  jsr     pilotbit
        bcs     @sync

; The bytes, to LZSRC on, each folded into the CRC as it comes (a few
; units off the next segment, the same for every byte's first).
        jsr     lzcheckinit
        ldy     #0
@byte:  lda     #1              ; a marker bit: eight bits in when it
        sta     tbyte           ; comes out
        ldx     #TBBYTEGAP      ; the first bit: the work since its edge
@bit:   jsr     getbitx
        rol     tbyte
        ldx     #0
        bcc     @bit
        lda     tbyte
        sta     (LZSRC),y
        sta     COLBK           ; stripes
        jsr     lzcheckbyte
        iny
        bne     @count
        inc     LZSRC + 1
@count: lda     count
        bne     @low
        dec     count + 1
@low:   dec     count
        lda     count
        ora     count + 1
        bne     @byte
        lda     #VBIONLY        ; the OS's vertical blank again
        sta     NMIEN
        cli
        lda     LZCRC           ; the CRC of all the block's bytes is 0
        ora     LZCRC + 1
        cmp     #1              ; carry set when not 0
        rts

; pilotbit: the next segment as a bit, and whether it keeps the pilot's
; pattern.  Out: carry set when it is the opposite of the bit two before.
; Clobbers A, X.
pilotbit:
        jsr     getbit
        rol     tbhist
        lda     tbhist
        lsr     a
        lsr     a
        eor     tbhist
        lsr     a
        rts

; getbit: the next segment as a bit.  Out: carry set for a long one (1),
; clear for a short one (0).  Clobbers A, X.
getbit: ldx     #0
getbitx:                        ; X: the count to start from
        jsr     seg
        beq     @mark           ; the line is at space: a mark segment ended
        cpx     thr
        rts
@mark:  cpx     thr + 1
        rts

; seg: waits for the line's level to change.  In: X = the count to start
; from (0, or the units spent since the last change).  Out: X = the length
; of the segment that ended, in units of 17 cycles (255: that long or
; longer);
; level and A = the new level ($10 mark, 0 space), Z set for space.
seg:
@loop:  lda     SKSTAT          ; 4
        and     #$10            ; 2
        cmp     level           ; 4
        bne     @edge           ; 2
        inx                     ; 2
        bne     @loop           ; 3: 17 cycles a unit
        dex
@long:  lda     SKSTAT
        and     #$10
        cmp     level
        beq     @long
@edge:  sta     level
        and     #$10            ; Z for space (STA sets no flag)
        rts

level:  .byte   0               ; the line's level now: $10 mark, 0 space
thr:    .byte   0, 0            ; a space, a mark segment is long from
sumlo:  .byte   0, 0            ; the pilot's sums for each level
sumhi:  .byte   0, 0
tbhist: .byte   0               ; the last bits read, the newest lowest
tcnt:   .byte   0               ; segments left to skip, time or check
tbyte:  .byte   0               ; the byte coming in
