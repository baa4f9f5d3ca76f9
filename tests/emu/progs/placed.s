; placed.s - programs that need the loader somewhere else than $0700: files
; over its memory, and init routines that use memory a loader might sit in.
; Each one's run code checks what it loaded and writes its verdict to
; H:RESULT.
;
; Built as
;   at0500  (-D AT0500): one segment $0500-$0CDA and no run address (it
;           starts at its first byte), as a music player in the wild is;
;   at0800  (-D AT0800): segments $0800-$0BFF and $0E00-$0ECA, no run
;           address: the loader goes above both, at $0F00;
;   at0800full (-D AT0800 -D FULL): the same, the pattern over $0E00-$9BFF:
;           no room above, the loader goes below, to $0500;
;   lowinit (-D LOWINIT): code at $2000 whose init routine writes over
;           $0400-$04A7 and $0800-$089C while the file loads, as a demo in
;           the wild does, with a segment after it: a loader there is
;           destroyed, one placed high is not;
;   memlo   (-D RELOC): an init routine that copies a page of code to MEMLO
;           rounded up to a page and calls it there, as compiled programs
;           that relocate themselves do, and notes MEMLO and MEMTOP; the run
;           code writes them and their values at run time:
;           "MEMLO OK LOAD llll tttt RUN llll tttt".
; The last segment of each is a pattern over $3000-$30FF (at0500 and
; at0800: inside their own segments), checked at run: the load went on
; after the init routines.

        .include "atari.inc"
        .include "result.inc"

PTR             = $80                   ; run time only: the file is in

; The pattern: at address a, (a & 255) ^ (a >> 8) ^ $3C; pattern.bin,
; made by build-prog.sh, holds it at offset a for every address.
.macro  pattern first, last
        .incbin "pattern.bin", first, (last) - (first) + 1
.endmacro

.if .defined(AT0500)
CODE    = $0500
PAT_FIRST = $0A00
PAT_LAST  = $0CDA
.elseif .defined(AT0800)
CODE    = $0800
PAT_FIRST = $0E00
.ifdef FULL
PAT_LAST  = $9BFF
.else
PAT_LAST  = $0ECA
.endif
.else
CODE    = $2000
PAT_FIRST = $3000
PAT_LAST  = $30FF
.endif

        .code
        .word   $FFFF
        .word   seg, seg_end - 1
        .org    CODE
seg:

;checkrange first, last: C clear when the pattern lies over first-last,
; else C set and PTR at the first byte that differs.
.macro  checkrange first, last
        lda     #<(last)
        sta     checklo
        lda     #>(last)
        sta     checkhi
        lda     #<(first)
        ldx     #>(first)
        jsr     check
.endmacro

; run: the program's start (RUNAD, or the first segment's start).
.proc   run
        lda     #<res_result
        ldx     #>res_result
        jsr     res_open
        checkrange PAT_FIRST, PAT_LAST
        bcs     bad
.ifdef LOWINIT
        checkrange $0400, $04A7         ; what the init routine wrote
        bcs     bad
        checkrange $0800, $089C
        bcs     bad
        res_print "LOWINIT OK"
.elseif .defined(RELOC)
        lda     ran                     ; the relocated code ran
        cmp     #$5A
        bne     bad
        res_print "MEMLO OK LOAD"
        ldx     #0
        jsr     putword                 ; MEMLO then MEMTOP, at load
        jsr     putword
        res_print " RUN"
        lda     MEMLO
        sta     noted
        lda     MEMLO + 1
        sta     noted + 1
        lda     MEMTOP
        sta     noted + 2
        lda     MEMTOP + 1
        sta     noted + 3
        ldx     #0
        jsr     putword
        jsr     putword
.else
        res_print "PLACED OK"
.endif
        jmp     end
bad:    lda     PTR
        ldx     PTR + 1
        jsr     res_bad
end:    jsr     res_end
park:   jmp     park
.endproc

; check: whether the pattern lies from A (low) / X (high) to checkhi/lo.
; Out: C clear when whole, else C set and PTR at the first bad byte.
.proc   check
        sta     PTR
        stx     PTR + 1
        ldy     #0
@loop:  lda     PTR
        eor     PTR + 1
        eor     #$3C
        cmp     (PTR),y
        bne     @bad
        lda     PTR
        cmp     checklo
        bne     @next
        lda     PTR + 1
        cmp     checkhi
        beq     @ok
@next:  inc     PTR
        bne     @loop
        inc     PTR + 1
        bne     @loop
@ok:    clc
        rts
@bad:   sec
        rts
.endproc
checklo: .byte  0                       ; the range's last address
checkhi: .byte  0

.ifdef RELOC
; putword: puts a space and the word at noted,x as four hex digits, high
; byte first; X advances to the next word.
.proc   putword
        txa
        pha
        lda     #' '
        jsr     res_putc
        pla
        pha
        tax
        lda     noted + 1,x
        jsr     res_hex
        pla
        pha
        tax
        lda     noted,x
        jsr     res_hex
        pla
        tax
        inx
        inx
        rts
.endproc

noted:  .res    4                       ; MEMLO, MEMTOP
ran:    .byte   0
.endif

        .include "result_routines.inc"

.ifdef LOWINIT
; init: writes the pattern over $0400-$04A7 and $0800-$089C, memory a
; program made for a disk loader may use while it loads.
.proc   init
        ldx     #0
@low:   txa
        eor     #$04 ^ $3C
        sta     $0400,x
        inx
        cpx     #$A8
        bne     @low
        ldx     #0
@high:  txa
        eor     #$08 ^ $3C
        sta     $0800,x
        inx
        cpx     #$9D
        bne     @high
        rts
.endproc
.endif

.ifdef RELOC
; init: notes MEMLO and MEMTOP, copies `moved` (a page) to MEMLO rounded
; up to a page and calls it there.
.proc   init
        lda     MEMLO
        sta     noted
        lda     MEMLO + 1
        sta     noted + 1
        lda     MEMTOP
        sta     noted + 2
        lda     MEMTOP + 1
        sta     noted + 3
        lda     MEMLO                   ; the page at or above MEMLO
        cmp     #1
        lda     MEMLO + 1
        adc     #0
        sta     @dest + 2
        sta     @call + 2
        ldx     #0
@copy:  lda     moved,x
@dest:  sta     $FF00,x
        inx
        bne     @copy
@call:  jmp     $FF00                   ; returns to our caller
.endproc

; moved: runs wherever it is copied (no absolute address inside it but
; `ran`), then a page of filler, as a relocated program's code would be.
moved:  lda     #$5A
        sta     ran
        rts
        .res    256 - 6, $EA
.endif
.if .defined(AT0500)
        .res    PAT_FIRST - *, $EA
        pattern PAT_FIRST, PAT_LAST
.elseif .defined(AT0800)
        .res    $0C00 - *, $EA
.endif
seg_end:

.if .defined(LOWINIT) .or .defined(RELOC)
        .word   INITAD, INITAD + 1
        .word   init
.endif
.ifndef AT0500
        .word   PAT_FIRST, PAT_LAST
        pattern PAT_FIRST, PAT_LAST
.endif
.if .defined(LOWINIT) .or .defined(RELOC)
        .word   RUNAD, RUNAD + 1
        .word   run
.endif
