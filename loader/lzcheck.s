; lzcheck.s - the check value of our streams and blocks: CRC-16, polynomial
; $1021, most significant bit first, from $FFFF.  Included by unlz.s (the
; loaders) and by rectest.s (the recorder test), which read turbo blocks
; with it.  The including file defines LZCRC and LZTMP.

; lzcheckbyte: folds the byte in A into the check value LZCRC: CRC-16,
; polynomial $1021 (x^16 + x^12 + x^5 + 1), most significant bit first.
; With x = (LZCRC high) xor A, x := x xor (x >> 4):
;   LZCRC := (LZCRC << 8) xor (x << 12) xor (x << 5) xor x
; Entry: A = the byte.  Exit: A clobbered; X, Y preserved.
; Uses LZCRC, LZTMP.  66 cycles with the JSR and RTS.
.proc   lzcheckbyte
        eor     LZCRC+1
        sta     LZTMP
        lsr     a
        lsr     a
        lsr     a
        lsr     a
        eor     LZTMP
        sta     LZTMP                   ; x
        lsr     a
        lsr     a
        lsr     a
        eor     LZCRC
        sta     LZCRC                   ; old low xor (x >> 3)
        lda     LZTMP
        asl     a
        asl     a
        asl     a
        asl     a                       ; x << 4
        eor     LZCRC
        sta     LZCRC+1                 ; the new high byte
        eor     LZCRC                   ; x << 4 again
        asl     a
        eor     LZTMP                   ; (x << 5) xor x: the new low byte
        sta     LZCRC
        rts
.endproc

; lzcheckinit: starts a check value, LZCRC := $FFFF.  Exit: A = $FF.
.proc   lzcheckinit
        lda     #$FF
        sta     LZCRC
        sta     LZCRC+1
        rts
.endproc
