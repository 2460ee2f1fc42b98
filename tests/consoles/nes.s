; NES: split's tiles into the pattern table (CHR-RAM), its nametable and attribute table
; into the first nametable, its 16 palette bytes into $3F00, and the background shown.
PPUCTRL = $2000
PPUMASK = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR = $2006
PPUDATA = $2007

.segment "HEADER"
    .byte "NES", $1a, 2, 0, $01, $00    ; 32 KiB of program, CHR-RAM, mapper 0, vertical mirroring

.segment "ZEROPAGE"
source: .res 2
length: .res 2

.segment "RODATA"
.include "data.s"

.segment "CODE"
reset:
    sei
    cld
    ldx #$40
    stx $4017
    ldx #$ff
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx $4010
    bit PPUSTATUS
@wait1:
    bit PPUSTATUS
    bpl @wait1
@wait2:
    bit PPUSTATUS
    bpl @wait2
    lda #$00
    ldx #<tiles
    ldy #>tiles
    jsr start_copy
    lda #<(tiles_end - tiles)
    sta length
    lda #>(tiles_end - tiles)
    sta length + 1
    jsr copy
    lda #$20
    ldx #<nametable
    ldy #>nametable
    jsr start_copy
    lda #<(nametable_end - nametable)
    sta length
    lda #>(nametable_end - nametable)
    sta length + 1
    jsr copy
    lda #$3f
    ldx #<palette
    ldy #>palette
    jsr start_copy
    lda #16
    sta length
    lda #0
    sta length + 1
    jsr copy
@wait3:
    bit PPUSTATUS
    bpl @wait3
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    sta PPUCTRL
    lda #%00001010                      ; the background, its leftmost 8 pixels too
    sta PPUMASK
forever:
    jmp forever

; PPU address A * 256, from the bytes at Y * 256 + X
start_copy:
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    stx source
    sty source + 1
    rts

; `length` bytes from `source` to PPUDATA
copy:
    ldy #0
@next:
    lda length
    ora length + 1
    beq @done
    lda (source), y
    sta PPUDATA
    inc source
    bne @counted
    inc source + 1
@counted:
    lda length
    bne @low
    dec length + 1
@low:
    dec length
    jmp @next
@done:
    rts

nothing:
    rti

.segment "VECTORS"
    .word nothing, reset, nothing
