; multiseg.s - a binary-load file of many segments, for the loader's DOS 2
; semantics.  In file order:
;
;   $FFFF  A  $2000  run code, the init log, `stage` = '0'
;          RUNAD := wrong_run       -> a later RUNAD replaces it
;          B  $3000  1 KiB of fill data
;   $FFFF  C  $0600  init6: logs '6' and the stage it sees, writes H:INIT
;          stage := '1'
;          INITAD := init6          -> called here, before D is read
;          D  $4000  2 KiB of fill data
;          stage := '2'
;   $FFFF  E  $4800  slow_init: logs 'S' and the stage, then busies itself
;                    for 150 frames (3 s PAL), the tape's motor must be off
;          INITAD := slow_init      -> called here, before F is read
;          F  $4900  1.75 KiB of fill data, read after the slow init
;          RUNAD := run
;          stage := '3'
;   $FFFF  G  $5800  16 bytes of fill data
;
; The run code checks every fill segment and writes to H:RESULT either
;   "OK LOG 61S2 STAGE 3"
; (each init called once, right after its own segment; run only after the
; whole file, through the last RUNAD) or "BAD <address>" for the first byte
; that does not match; wrong_run writes "WRONG RUN".

        .include "atari.inc"
        .include "result.inc"
        .include "fill.inc"

DATA_B          = $3000                 ; fill segments: address, size
SIZE_B          = $0400
DATA_D          = $4000
SIZE_D          = $0800
SLOW_AT         = $4800                 ; the slow init's code
DATA_F          = $4900
SIZE_F          = $0700
DATA_G          = $5800
SIZE_G          = $0010
SLOW_FRAMES     = 150                   ; 3 s PAL, 2.5 s NTSC
LOG_MAX         = 8                     ; init log capacity

        .code

; ---- A: the run code ------------------------------------------------------
        .word   $FFFF
        .word   seg_a, seg_a_end - 1
        .org    $2000
seg_a:

; run: the RUNAD entry.  Checks the fill segments, reports, parks.
.proc   run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        ldy     #0
range: lda     ranges+2,y              ; verify keeps Y
        sta     verify_end
        lda     ranges+3,y
        sta     verify_end+1
        lda     ranges,y
        ldx     ranges+1,y
        jsr     verify
        bcc     bad
        iny
        iny
        iny
        iny
        cpy     #ranges_end - ranges
        bne     range
        res_print "OK LOG "
        lda     #0
        sta     logpos
log:   ldx     logpos
        cpx     loglen
        beq     logged
        lda     initlog,x
        jsr     res_putc
        inc     logpos
        bne     log
logged:
        res_print " STAGE "
        lda     stage
        jsr     res_putc
        jmp     end
bad:    jsr     res_bad                 ; the address, in A (low) and X
end:    jsr     res_end
park:   jmp     park
.endproc

; wrong_run: where the file's first RUNAD points; only the last one counts.
.proc   wrong_run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        res_print "WRONG RUN"
        jsr     res_end
park:   jmp     park
.endproc

; log_char: appends A to the init log (up to LOG_MAX characters).
; Clobbers X.
.proc   log_char
        ldx     loglen
        cpx     #LOG_MAX
        bcs     @full
        sta     initlog,x
        inc     loglen
@full:  rts
.endproc

; The fill segments: start, end (exclusive).
ranges: .word   DATA_B, DATA_B + SIZE_B
        .word   DATA_D, DATA_D + SIZE_D
        .word   DATA_F, DATA_F + SIZE_F
        .word   DATA_G, DATA_G + SIZE_G
ranges_end:

stage:  .byte   '0'                     ; set by one-byte segments
loglen: .byte   0
logpos: .byte   0
initlog:
        .res    LOG_MAX

        .include "verify.inc"
        .include "result_routines.inc"
seg_a_end:

        .word   RUNAD, RUNAD + 1
        .word   wrong_run

; ---- B ----------------------------------------------------------------------
        .word   DATA_B, DATA_B + SIZE_B - 1
        .org    DATA_B
        fill    DATA_B, SIZE_B

; ---- C: the page 6 init -----------------------------------------------------
        .word   $FFFF
        .word   seg_c, seg_c_end - 1
        .org    $0600
seg_c:
; init6: logs '6' and the stage it finds, and writes "INIT6 STAGE <stage>"
; to H:INIT (with the run code's routines, loaded before it): an init that
; does I/O while the tape waits, and the sign that the load got this far.
.proc   init6
        lda     #'6'
        jsr     log_char
        lda     stage
        jsr     log_char
        lda     #<name
        ldx     #>name
        jsr     res_open
        res_print "INIT6 STAGE "
        lda     stage
        jsr     res_putc
        jmp     res_end
name:   .byte   "H:INIT", ATEOL
.endproc
seg_c_end:

        .word   stage, stage
        .byte   '1'
        .word   INITAD, INITAD + 1
        .word   init6

; ---- D ----------------------------------------------------------------------
        .word   DATA_D, DATA_D + SIZE_D - 1
        .org    DATA_D
        fill    DATA_D, SIZE_D

        .word   stage, stage
        .byte   '2'

; ---- E: the slow init -------------------------------------------------------
        .word   $FFFF
        .word   seg_e, seg_e_end - 1
        .org    SLOW_AT
seg_e:
; slow_init: logs 'S' and the stage, then waits SLOW_FRAMES vertical blanks.
.proc   slow_init
        lda     #'S'
        jsr     log_char
        lda     stage
        jsr     log_char
        ldx     #SLOW_FRAMES
@frame: lda     RTCLOK+2
@same:  cmp     RTCLOK+2
        beq     @same
        dex
        bne     @frame
        rts
.endproc
seg_e_end:

        .word   INITAD, INITAD + 1
        .word   slow_init

; ---- F ----------------------------------------------------------------------
        .word   DATA_F, DATA_F + SIZE_F - 1
        .org    DATA_F
        fill    DATA_F, SIZE_F

        .word   RUNAD, RUNAD + 1
        .word   run
        .word   stage, stage
        .byte   '3'

; ---- G ----------------------------------------------------------------------
        .word   $FFFF
        .word   DATA_G, DATA_G + SIZE_G - 1
        .org    DATA_G
        fill    DATA_G, SIZE_G

        .assert seg_a_end <= DATA_B, error, "run code overlaps B"
        .assert seg_c_end <= $0700, error, "init6 must stay in page 6"
        .assert seg_e_end <= DATA_F, error, "slow init overlaps F"
