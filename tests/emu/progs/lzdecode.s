; lzdecode.s - the stream decoder, loader/unlz.s, on the machine.
;
; Built as `lzdecode` by build-prog.sh, which makes the inputs, packs them
; with the built lzpack (doc/lz-format.md) and assembles this file with
; the streams included: RANDOM (incompressible bytes), RUNS (runs of
; every length class, one of 4000 bytes), REAL (the code segment of
; lzreal.c, about 20 KB) and MIX (text, runs and noise, also included
; as it is, for a byte compare).  Built as `lzfar` (-D FAR): one case,
; FAR, 33 KB whose matches reach back more than 32 KB (offset high parts
; over 255), with the program above the output.
;
; Each case is decoded twice from an in-memory lzin: with the screen on,
; then with ANTIC's DMA off.  Before each decode the output area is
; cleared and guard bytes are put on both sides of it.  A decode passes
; when unlz returns carry clear (its own check value matched the one the
; compressor put in the stream), LZDST is at the end, lzin has handed out
; the whole stream and no more, both guard bytes are intact, the output
; read back from memory through lzcheckbyte gives the stream's check
; value, and (MIX) it equals the bytes as included.
;
; H:RESULT gets a line per case, "NAME OK" or "NAME BAD what"; H:LZTIME a
; line per case, "NAME hhhh hhhh": the frames (RTCLOK) each decode took,
; screen on and DMA off, after a line "CALIB hhhhhh" that tells how many
; cycles a frame with DMA off leaves (see calibrate), for bench/lz-ratio.sh.

        .include "atari.inc"
        .include "result.inc"

.ifdef FAR
START           = $A000                 ; the output needs the memory below
OUTBUF          = $0833
NCASES          = 1
.else
START           = $2000
OUTBUF          = $6833                 ; not page-aligned: pages are entered
                                        ; at odd points in the output
NCASES          = 4
.endif
GUARD           = $5A

; Zero page for unlz: FMSZPG ($43-$49), free without DOS, as in the loader.
LZDST           = FMSZPG
LZSRC           = FMSZPG + 2
LZCRC           = FMSZPG + 4
LZTMP           = FMSZPG + 6
PTR             = $80                   ; ours: a pointer for the checks

        .code
        .word   $FFFF
        .word   seg, seg_end - 1
        .org    START
seg:

; lzcase NAME, STREAM, LENGTH, COPY: runs one case: the stream from
; STREAM to STREAM_end, LENGTH bytes decoded; COPY: the bytes as included,
; or 0.
.macro  lzcase cname, cstream, clen, ccopy
        .local  text, after
        lda     #<cstream
        sta     strm
        lda     #>cstream
        sta     strm + 1
        lda     #<.ident(.concat(.string(cstream), "_end"))
        sta     strmend
        lda     #>.ident(.concat(.string(cstream), "_end"))
        sta     strmend + 1
        lda     #<clen
        sta     outlen
        lda     #>clen
        sta     outlen + 1
        lda     #<ccopy
        sta     copyat
        lda     #>ccopy
        sta     copyat + 1
        lda     #<text
        sta     name
        lda     #>text
        sta     name + 1
        jsr     runcase
        jmp     after
text:   .asciiz cname
after:
.endmacro

; run: the RUNAD entry.
.proc   run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
.ifdef FAR
        lzcase  "FAR", s_far, FAR_LEN, 0
.else
        lzcase  "RANDOM", s_random, RANDOM_LEN, 0
        lzcase  "RUNS", s_runs, RUNS_LEN, 0
        lzcase  "REAL", s_real, REAL_LEN, 0
        lzcase  "MIX", s_mix, MIX_LEN, c_mix
.endif
        jsr     res_close
        jsr     calibrate
        jsr     writetimes
park:   jmp     park
.endproc

; runcase: both decodes of the case set up in strm..name; writes its
; line to H:RESULT and its frames to the times table.
.proc   runcase
        lda     name
        ldx     name + 1
        jsr     res_str
        lda     #' '
        jsr     res_putc
        jsr     decode                  ; screen on
        bcs     bad
        ldx     caseno
        lda     frames
        sta     timeon_lo,x
        lda     frames + 1
        sta     timeon_hi,x
        lda     SDMCTL                  ; DMA off from the next frame on
        pha
        lda     #0
        sta     SDMCTL
        jsr     waitframe
        jsr     decode
        pla
        sta     SDMCTL
        bcs     bad
        ldx     caseno
        lda     frames
        sta     timeoff_lo,x
        lda     frames + 1
        sta     timeoff_hi,x
        res_print "OK"
        jmp     endline
bad:    pha                             ; the message, low byte in A, high in X
        txa
        pha
        res_print "BAD "
        pla
        tax
        pla
        jsr     res_str
endline:
        lda     #ATEOL
        jsr     res_putc
        inc     caseno
        rts
.endproc

; decode: clears the output area, puts the guards, decodes with the time
; taken in frames, and checks.  Carry clear on a pass; set with the
; message at (A lo, X hi) on a fault.
.proc   decode
        ; Clear the output area (and up to 256 bytes after it), a guard byte
        ; before and after it.
        jsr     setptr
        ldx     outlen + 1
        inx
        ldy     #0
        tya
@clear: sta     (PTR),y
        iny
        bne     @clear
        inc     PTR + 1
        dex
        bne     @clear
        lda     #GUARD
        sta     OUTBUF - 1
        jsr     endptr
        ldy     #0
        lda     #GUARD
        sta     (PTR),y
        ; Decode.
        lda     strm
        sta     lzin + 1
        lda     strm + 1
        sta     lzin + 2
        lda     #<OUTBUF
        sta     LZDST
        lda     #>OUTBUF
        sta     LZDST + 1
        lda     PTR                     ; the end, from endptr
        sta     lzend
        lda     PTR + 1
        sta     lzend + 1
        jsr     waitframe
        stamp_rtclok t0
        jsr     unlz
        php
        stamp_rtclok t1
        sec                             ; stamps are RTCLOK's order: high first
        lda     t1 + 2
        sbc     t0 + 2
        sta     frames
        lda     t1 + 1
        sbc     t0 + 1
        sta     frames + 1
        plp
        lda     #<m_carry
        ldx     #>m_carry
        bcs     @fail
        ; LZDST at the end (PTR still holds it), the whole stream read.
        lda     #<m_end
        ldx     #>m_end
        ldy     LZDST
        cpy     PTR
        bne     @fail
        ldy     LZDST + 1
        cpy     PTR + 1
        bne     @fail
        lda     #<m_input
        ldx     #>m_input
        ldy     lzin + 1
        cpy     strmend
        bne     @fail
        ldy     lzin + 2
        cpy     strmend + 1
        bne     @fail
        ; The guards.
        lda     #<m_guard
        ldx     #>m_guard
        ldy     OUTBUF - 1
        cpy     #GUARD
        bne     @fail
        ldy     #0
        lda     (PTR),y
        cmp     #GUARD
        beq     @guardok
        lda     #<m_guard
        ldx     #>m_guard
@fail:  sec
        rts
@guardok:
        ; The output read back against the stream's check value.
        jsr     lzcheckinit
        jsr     setptr
        ldy     outlen                  ; count: left, then X passes of 256
        ldx     outlen + 1
        tya
        beq     @set
        inx
@set:   sty     left
@sum:   ldy     #0
        lda     (PTR),y
        jsr     lzcheckbyte
        inc     PTR
        bne     @next
        inc     PTR + 1
@next:  dec     left
        bne     @sum
        dex
        bne     @sum
        lda     strmend                 ; the stream's last two bytes
        sec
        sbc     #2
        sta     PTR
        lda     strmend + 1
        sbc     #0
        sta     PTR + 1
        ldy     #0
        lda     (PTR),y
        cmp     LZCRC
        bne     @badcheck
        iny
        lda     (PTR),y
        cmp     LZCRC + 1
        beq     @checkok
@badcheck:
        lda     #<m_check
        ldx     #>m_check
        bne     @fail
@checkok:
        ; The bytes as included, when there are.
        lda     copyat + 1
        beq     @pass
        sta     @copy + 2
        lda     copyat
        sta     @copy + 1
        jsr     setptr
        ldx     outlen
        ldy     #0
@cmp:   lda     (PTR),y
@copy:  cmp     $FFFF,y
        bne     @badbytes
        iny
        dex
        bne     @cmp
@pass:  clc
        rts
@badbytes:
        lda     #<m_bytes
        ldx     #>m_bytes
        bne     @fail
.endproc
.ifndef FAR
        .assert MIX_LEN < 256, error, "the byte compare counts in one byte"
.endif

; setptr: PTR := OUTBUF.  endptr: PTR := OUTBUF + outlen.
.proc   setptr
        lda     #<OUTBUF
        sta     PTR
        lda     #>OUTBUF
        sta     PTR + 1
        rts
.endproc

.proc   endptr
        clc
        lda     #<OUTBUF
        adc     outlen
        sta     PTR
        lda     #>OUTBUF
        adc     outlen + 1
        sta     PTR + 1
        rts
.endproc

; waitframe: returns just after RTCLOK's next tick.
.proc   waitframe
        lda     RTCLOK + 2
@wait:  cmp     RTCLOK + 2
        beq     @wait
        rts
.endproc

; lzin: the next stream byte, from memory (the address is patched in).
; Preserves X and Y.
.proc   lzin
        lda     $FFFF
        inc     lzin + 1
        bne     @out
        inc     lzin + 2
@out:   rts
.endproc

; calibrate: with DMA off, counts the turns of a 19-cycle loop during
; CALFRAMES frames, into calcount (3 bytes, low first): the CPU cycles a
; frame leaves to a program, for comparing frames with cycle counts.
CALFRAMES       = 50
.proc   calibrate
        lda     SDMCTL
        pha
        lda     #0
        sta     SDMCTL
        sta     calcount
        sta     calcount + 1
        sta     calcount + 2
        jsr     waitframe
        jsr     waitframe
        lda     RTCLOK + 2
        clc
        adc     #CALFRAMES
        sta     caltarget
@loop:  inc     calcount                ; 6
        bne     @same                   ; 3
        inc     calcount + 1            ; (8 more once a 256 turns)
        bne     @same
        inc     calcount + 2
@same:  lda     RTCLOK + 2              ; 3 (page zero)
        cmp     caltarget               ; 4
        bne     @loop                   ; 3
        .assert >@loop = >*, error, "the calibration loop must not cross a page"
        pla
        sta     SDMCTL
        rts
.endproc

; writetimes: H:LZTIME: "CALIB" and the calibration count (6 hex digits,
; high first), then a line per case: its name and both frame counts.
.proc   writetimes
        lda     #<timefile
        ldx     #>timefile
        jsr     res_open
        res_print "CALIB "
        lda     calcount + 2
        jsr     res_hex
        lda     calcount + 1
        jsr     res_hex
        lda     calcount
        jsr     res_hex
        lda     #ATEOL
        jsr     res_putc
        lda     #0
        sta     caseno
@line:  ldx     caseno
        lda     names_lo,x
        pha
        lda     names_hi,x
        tax
        pla
        jsr     res_str
        ldx     caseno
        lda     timeon_hi,x
        jsr     space_hex
        ldx     caseno
        lda     timeon_lo,x
        jsr     res_hex
        ldx     caseno
        lda     timeoff_hi,x
        jsr     space_hex
        ldx     caseno
        lda     timeoff_lo,x
        jsr     res_hex
        lda     #ATEOL
        jsr     res_putc
        inc     caseno
        lda     caseno
        cmp     #NCASES
        bne     @line
        jmp     res_close
space_hex:
        pha
        lda     #' '
        jsr     res_putc
        pla
        jmp     res_hex
.endproc

        .include "unlz.s"
        .include "result_routines.inc"

timefile:
        .byte   "H:LZTIME", ATEOL
.ifdef FAR
n_far:  .asciiz "FAR"
names_lo:
        .byte   <n_far
names_hi:
        .byte   >n_far
.else
n_random: .asciiz "RANDOM"
n_runs: .asciiz "RUNS"
n_real: .asciiz "REAL"
n_mix:  .asciiz "MIX"
names_lo:
        .byte   <n_random, <n_runs, <n_real, <n_mix
names_hi:
        .byte   >n_random, >n_runs, >n_real, >n_mix
.endif

m_carry: .asciiz "CARRY"
m_end:  .asciiz "END"
m_input: .asciiz "INPUT"
m_guard: .asciiz "GUARD"
m_check: .asciiz "CHECK"
m_bytes: .asciiz "BYTES"

caseno: .byte   0
strm:   .word   0                       ; the case: its stream
strmend: .word  0                       ;   and the address past it
outlen: .word   0                       ; its length decoded
copyat: .word   0                       ; its bytes as included, or 0
name:   .word   0                       ; its name
left:   .byte   0
t0:     .res    3
t1:     .res    3
frames: .word   0
calcount: .res  3
caltarget: .byte 0
timeon_lo: .res NCASES
timeon_hi: .res NCASES
timeoff_lo: .res NCASES
timeoff_hi: .res NCASES

.ifdef FAR
s_far:  .incbin "lzfar.lz"
s_far_end:
seg_end:
        .assert OUTBUF + FAR_LEN + 256 <= START, error, "the output area runs into the program"
        .assert seg_end < $BC00, error, "the program runs into the screen"
.else
s_random:  .incbin "lzrandom.lz"
s_random_end:
s_runs:  .incbin "lzruns.lz"
s_runs_end:
s_real:  .incbin "lzreal.lz"
s_real_end:
s_mix:  .incbin "lzmix.lz"
s_mix_end:
c_mix:  .incbin "lzmix.bin"
seg_end:
        .assert seg_end <= OUTBUF - 1, error, "the program runs into the output area"
        .assert OUTBUF + REAL_LEN + 256 < $BC00, error, "the output area runs into the screen"
        .assert OUTBUF + RUNS_LEN + 256 < $BC00, error, "the output area runs into the screen"
        .assert OUTBUF + RANDOM_LEN + 256 < $BC00, error, "the output area runs into the screen"
.endif

        .word   RUNAD, RUNAD + 1
        .word   run
