; PC Engine: shows split's tiles, map and palettes on the background. The data file defines
; tiles, map and palette (each with an _end label), MAP_WIDTH and MAP_ROWS (split's map, row
; by row) and TILES_AT (the video memory word of tile 0 of the file: --base times 16; the
; map takes words 0-1023, so the base is 64 at least).
.setcpu "huc6280"

VDC_DATA = $0002                ; the video chip's data port, low byte (the high one follows)
VCE_DATA = $0404                ; the colour encoder's data port, likewise

.segment "RODATA"
.include "data.s"               ; first, for the rows' count that the code repeats by

.segment "CODE"
reset:
    sei
    csh
    cld
    ldx #$ff
    txs
    lda #$ff
    tam #$01                    ; the ports at $0000
    lda #$f8
    tam #$02                    ; work memory at $2000
    lda #1
    tam #$04                    ; the data: banks 1-3 at $4000
    lda #2
    tam #$08
    lda #3
    tam #$10
    lda #$07
    sta a:$1402                 ; no interrupts
    st0 #$05                    ; nothing shown while memory is written
    st1 #$00
    st2 #$00
    st0 #$0a                    ; 256 pixels a line, 240 lines
    st1 #$02
    st2 #$02
    st0 #$0b
    st1 #$1f
    st2 #$03
    st0 #$0c
    st1 #$02
    st2 #$0f
    st0 #$0d
    st1 #$ef
    st2 #$00
    st0 #$0e
    st1 #$03
    st2 #$00
    st0 #$09                    ; a map of 32 x 32 entries
    st1 #$00
    st2 #$00
    st0 #$07                    ; no scrolling
    st1 #$00
    st2 #$00
    st0 #$08
    st1 #$00
    st2 #$00
    stz a:$0400                 ; the slowest dot clock
    stz a:$0402                 ; colours from 0
    stz a:$0403
    tia palette, VCE_DATA, palette_end - palette
    st0 #$00                    ; the tiles from TILES_AT
    st1 #<TILES_AT
    st2 #>TILES_AT
    st0 #$02
    tia tiles, VDC_DATA, tiles_end - tiles
    st0 #$00                    ; the map: every entry the first one
    st1 #$00
    st2 #$00
    st0 #$02
    ldx #0
    ldy #4
fill:
    lda map
    sta a:VDC_DATA
    lda map + 1
    sta a:VDC_DATA + 1
    dex
    bne fill
    dey
    bne fill
.repeat MAP_ROWS, row           ; then split's rows into the map's rows of 32 entries
    st0 #$00
    st1 #<(row * 32)
    st2 #>(row * 32)
    st0 #$02
    tia map + row * MAP_WIDTH * 2, VDC_DATA, MAP_WIDTH * 2
.endrepeat
    st0 #$05                    ; the background shown
    st1 #$80
    st2 #$00
wait:
    bra wait

nothing:
    rti

.segment "VECTORS"
    .word nothing, nothing, nothing, nothing, reset
