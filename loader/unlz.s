; unlz.s - the decoder of our compressed segment stream (doc/lz-format.md),
; and the check value over a segment's bytes.  Meant to be .include'd by a
; loader; the loader defines lzin.
;
; The including file provides:
;   lzin    a routine that returns the stream's next byte in A and
;           preserves X and Y (it may read the next tape record first).
;   LZDST, LZSRC, LZCRC, LZTMP: the zero page cells below, set before the
;           .include when the defaults do not suit.
;
; It gets:
;   unlz         decode one stream (entry and exit below)
;   lzend        2 bytes: the address past the segment, set before unlz
;   lzcheckinit  start a check value: LZCRC := $FFFF
;   lzcheckbyte  fold the byte in A into LZCRC
;
; Position independent by pages: the code refers to absolute addresses
; only inside itself (its own variables and routines), to the zero page
; cells and to lzin, and uses no trick that depends on where a page
; starts; so it runs at any origin the loader is moved to by whole pages.
;
; Cycle figures in the headers count a taken branch as 4 and LDA (LZSRC),Y
; as 6 (as if they crossed a page, so they hold at any origin), a JSR into
; lzin as 6 and the time inside lzin not at all; they are the source of
; the bound in lib/lz/lz.h (see doc/lz-format.md).

; ----------------------------------------------------------------------------
; Zero page: 7 bytes.  LZDST and LZSRC are pointers and must be in page
; zero; LZCRC and LZTMP may be set to absolute addresses, at 12 cycles more
; a byte.

.ifndef LZDST
LZDST   = $43                   ; 2: where the next output byte goes
.endif
.ifndef LZSRC
LZSRC   = $45                   ; 2: where a match copies from
.endif
.ifndef LZCRC
LZCRC   = $47                   ; 2: the check value, low byte first
.endif
.ifndef LZTMP
LZTMP   = $49                   ; 1: scratch of lzcheckbyte
.endif

        .assert LZDST < $FF && LZSRC < $FF, error, "LZDST and LZSRC must be in page zero"

; ----------------------------------------------------------------------------
; unlz: decodes one stream, reading it byte by byte through lzin, to
; memory from LZDST on.  The stream's length is not in it: the caller gives
; the end of the segment.
;
; Entry: LZDST = the segment's first address; lzend/lzend+1 = the address
;        just past its last byte (its last address + 1, $0000 for a segment
;        that ends at $FFFF).  The segment holds at least one byte.
; Exit:  LZDST = lzend; LZCRC = the check value of the bytes written; the
;        stream's own check value (the two bytes after its last token) read
;        and compared: carry clear when they match, set when not.  A, X, Y
;        clobbered.
; Uses:  LZDST, LZSRC, LZCRC, LZTMP and the variables at the end of this
;        file.  A stream that is not one lzpack wrote may write anywhere:
;        the check value only tells afterwards.

.proc   unlz
        jsr     lzcheckinit             ; leaves A = $FF
        sta     lzneglo                 ; the last offset is 1 before any match
        sta     lzneghi
        lda     #$80                    ; no bits: the marker bit alone
        sta     lzbits
        ldy     #0                      ; Y is 0 between tokens
        beq     literal                 ; the first token is a literal run

; After a match: a literal run (selector 0) or a new offset (1).
aftermatch:
        jsr     lzselect
        bcs     newoffset

; A literal run: its length, then that many bytes straight from the
; stream.  After it: a repeat of the last offset (0) or a new offset (1).
literal:
        jsr     lzgamma
@byte:  jsr     lzin
        sta     (LZDST),y
        jsr     lzcheckbyte
        iny
        bne     @next
        inc     LZDST+1
@next:  dex
        bne     @byte
        dec     lzcnthi
        bne     @byte
        jsr     lzadvance
        jsr     lzselect
        bcs     newoffset
        jsr     lzgamma                 ; a match at the last offset
        jsr     lzcopy
        jmp     aftermatch

; A new offset: its high part v, then a byte with its 7 low bits (c, bits
; 7-1) and the length code's first bit (bit 0); the length less one.
; offset = 128 * v - c, kept as -offset = c - 128 * v.
newoffset:
        jsr     lzgamma
        jsr     lzin
        sta     lzneglo                 ; c and the length bit, for now
        lda     #0                      ; -v, shifted right once: the high byte
        sec
        sbc     lzvlo
        tax
        lda     #0
        sbc     lzvhi
        lsr     a
        txa
        ror     a
        sta     lzneghi
        ror     lzneglo                 ; -v's bit 0 on top of c; carry =
        jsr     lzgammac                ;   the length code's first bit
        inx                             ; the count of the code + 1
        cpx     #1
        bne     @copy
        inc     lzcnthi
@copy:  jsr     lzcopy
        jmp     aftermatch
.endproc

; ----------------------------------------------------------------------------
; The decoder's own routines.  The byte loops (the literal loop and lzcopy)
; count in Y; lzadvance sets it back to 0.  No other routine touches Y.

; lzselect: at the end of the segment, leaves unlz (it drops unlz's return
; address from the stack and goes on in lzfinish); otherwise reads the next
; bit (a selector) into carry, as lzgetbit.  Called from unlz only.
; Clobbers A.  42 cycles with the JSR (33 when the low bytes differ), 12
; more when it fetches a bit byte; 64 at the end, lzfinish included.
lzselect:
        lda     LZDST
        cmp     lzend
        bne     lzgetbit
        lda     LZDST+1
        cmp     lzend+1
        bne     lzgetbit
        pla
        pla

; lzfinish: reads the stream's check value and compares it with LZCRC;
; returns from unlz with carry clear when they match.
lzfinish:
        jsr     lzin
        eor     LZCRC
        sta     LZTMP
        jsr     lzin
        eor     LZCRC+1
        ora     LZTMP
        cmp     #1                      ; carry set: they differ
        rts

; lzgetbit: the stream's next bit in carry.  Clobbers A.
; 22 cycles with the JSR; 34 when it fetches the next bit byte.
lzgetbit:
        asl     lzbits
        bne     @out                    ; data bits left: carry is one
        jsr     lzin                    ; only the marker bit came out
        sec                             ; the new marker
        rol     a
        sta     lzbits
@out:   rts

; lzgamma: reads an interlaced Elias-gamma code into lzvlo/lzvhi (modulo
; 65536) and sets the counts for it (lzcount).  lzgammac: the same with the
; code's first bit given in carry.  A code is: 0 and a value bit for each
; bit after the leading 1, most significant first, then 1.  Clobbers A, X.
; lzgamma: 44 cycles with the JSR and lzcount, plus 30 for each bit read
; (a lzgetbit and 8), at most; lzgammac the same, its first bit free.
lzgamma:
        jsr     lzgetbit
lzgammac:
        ldx     #1
        stx     lzvlo
        dex
        stx     lzvhi
        bcs     lzcount
@more:  jsr     lzgetbit
        rol     lzvlo
        rol     lzvhi
        jsr     lzgetbit
        bcc     @more

; lzcount: X := lzvlo, lzcnthi := lzvhi + (lzvlo != 0): the counts that
; make "DEX, BNE; DEC lzcnthi, BNE" run lzvlo/lzvhi times (0 is 65536).
; Clobbers A.
lzcount:
        ldx     lzvlo
        cpx     #1
        lda     lzvhi
        adc     #0
        sta     lzcnthi
        rts

; lzcopy: copies the count in X/lzcnthi of bytes from LZDST - offset (the
; offset kept negated in lzneglo/lzneghi) on to LZDST on, then advances
; LZDST past them (lzadvance).  Needs Y = 0; clobbers A, X.
; 28 cycles with the JSR, plus 90 a byte; 8 more when Y wraps, 8 when X
; runs out, 6 and lzadvance at the end.
.proc   lzcopy
        clc
        lda     LZDST
        adc     lzneglo
        sta     LZSRC
        lda     LZDST+1
        adc     lzneghi
        sta     LZSRC+1
@byte:  lda     (LZSRC),y
        sta     (LZDST),y
        jsr     lzcheckbyte
        iny
        bne     @next
        inc     LZSRC+1
        inc     LZDST+1
@next:  dex
        bne     @byte
        dec     lzcnthi
        bne     @byte
.endproc
        .assert * = lzadvance, error, "lzcopy must fall into lzadvance"

; lzadvance: LZDST := LZDST + Y (the bytes a loop wrote past its last
; page step), Y := 0.  Clobbers A.  25 cycles with the RTS.
.proc   lzadvance
        tya
        clc
        adc     LZDST
        sta     LZDST
        bcc     @out
        inc     LZDST+1
@out:   ldy     #0
        rts
.endproc

; ----------------------------------------------------------------------------
; The check value's two routines go to the segment BOOT when the including
; loader defines LZCHECKBOOT (the turbo loader's first stage checks its own
; second part with them, so they must come in its boot records).
.ifdef LZCHECKBOOT
        .pushseg
        .segment "BOOT"
.endif

        .include "lzcheck.s"
.ifdef LZCHECKBOOT
        .popseg
.endif

; ----------------------------------------------------------------------------
; Variables

lzend:  .word   0                       ; the address past the segment's end
lzbits: .byte   0                       ; bit byte left-aligned, marker bit after
lzvlo:  .byte   0                       ; a gamma code's value
lzvhi:  .byte   0
lzcnthi: .byte   0                       ; lzcount's high part
lzneglo: .byte   0                       ; -offset
lzneghi: .byte   0
lzvarsend:

.ifndef LZCHECKBOOT
        .assert lzvarsend - unlz = 302, error, "unlz.s changed size: update doc/lz-format.md (and the loader's layout)"
.endif
