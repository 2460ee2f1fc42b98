; SNES: shows split's tiles, map and palettes on background 1 of mode 1. The data file
; defines tiles, map and palette (each with an _end label), MAP_WIDTH (split's map, row by
; row, MAP_WIDTH entries a row: 32 for a map of 32 x 32 blocks, whose rows follow each other
; in video memory), TILES_AT (the video memory word of tile 0 of the file:
; --base times 16 words), MAP_AT (the map's first word), BG1_MAP (the map's register: its
; word address's high bits and the size bits) and SCROLL_X, SCROLL_Y (the background's
; offsets, the vertical one a line less than the first line shown).
.p816
.smart +

.segment "CODE"
reset:
    sei
    clc
    xce                         ; native mode
    rep #$10                    ; 16-bit index registers, 8-bit accumulator
    sep #$20
    ldx #$1fff
    txs
    lda #$80
    sta $2100                   ; forced blank while memory is written
    lda #$01
    sta $2105                   ; mode 1, tiles of 8 x 8
    lda #BG1_MAP
    sta $2107                   ; background 1's map at word MAP_AT, its size
    stz $210b                   ; its tiles from word 0
    lda #<SCROLL_X
    sta $210d
    lda #>SCROLL_X
    sta $210d
    lda #<SCROLL_Y              ; the line above the first: the console shows the next
    sta $210e
    lda #>SCROLL_Y
    sta $210e
    lda #$80
    sta $2115                   ; the address steps after each word's high byte
    ; the tiles, by DMA channel 0 into both data ports
    ldx #TILES_AT
    stx $2116
    ldx #tiles
    ldy #(tiles_end - tiles)
    lda #$01
    jsr dma
    ; the map: every entry the first one, then split's rows of MAP_WIDTH entries
    ldx #MAP_AT
    stx $2116
    ldx #1024
    rep #$20
    lda map
fill:
    sta $2118
    dex
    bne fill
    sep #$20
    ldx #MAP_AT
    stx row_address
    ldx #map
rows:
    rep #$20
    lda row_address
    sta $2116
    clc
    adc #32
    sta row_address
    ldy #MAP_WIDTH
entry:
    lda a:0, x
    sta $2118
    inx
    inx
    dey
    bne entry
    sep #$20
    cpx #map_end
    bne rows
    ; the palettes from colour 0, two writes a colour
    stz $2121
    ldx #palette
    ldy #(palette_end - palette)
    lda #$00
    jsr dma22
    lda #$01
    sta $212c                   ; background 1 on the main screen
    lda #$0f
    sta $2100                   ; full brightness
wait:
    bra wait

; DMA channel 0, transfer mode A, into video memory (dma) or colour memory (dma22): Y bytes
; from X of bank 0
dma:
    sta $4300
    lda #$18
    bra start_dma
dma22:
    sta $4300
    lda #$22
start_dma:
    sta $4301
    stx $4302
    stz $4304
    sty $4305
    lda #$01
    sta $420b
    rts

nothing:
    rti

.include "data.s"

row_address = $0000

.segment "HEADER"
    .byte "SCREEN               "   ; 21 bytes of title
    .byte $20                       ; slow ROM of the low layout
    .byte $00, $05, $00, $01, $33, $00
    .word $ffff, $0000              ; checksum complement and checksum, set after linking

.segment "VECTORS"
    .word nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing
    .word nothing, nothing, nothing, nothing, nothing, nothing, reset, nothing
