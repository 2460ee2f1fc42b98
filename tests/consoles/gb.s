; Game Boy and Game Boy Color: shows split's tiles, map (and on the Color its attributes and
; palettes) on the background. The data file defines CGB (1 on the Color), MAP_WIDTH and
; MAP_ROWS (split's map, row by row), TILES0_AT and TILES1_AT (where the blocks tiles0 and
; tiles1 go in banks 0 and 1 of video memory: tile numbers 0-255 and 256-511), and the
; blocks tiles0, tiles1, map, attributes and palette, each with an _end label.
    .area ROM (ABS)
    .org 0x0100
    nop
    jp start
    ; the header: the first bytes of the logo, by which the ROM is known, the title, the
    ; Color flag, and a cartridge of 32 KiB with no mapper
    .db 0xce, 0xed, 0x66, 0x66
    .org 0x0134
    .ascii "SCREEN"
    .org 0x0143
    .db 0x80 * CGB
    .org 0x0147
    .db 0x00, 0x00, 0x00
    .org 0x0150
start:
    di
    ld sp, #0xdff0
    ; the screen off, from the start of a blank
vblank:
    ldh a, (0x44)
    cp #144
    jr nz, vblank
    xor a
    ldh (0x40), a
    ld a, #0xe4                 ; shades 0-3 as values 0-3
    ldh (0x47), a
    ld hl, #tiles0
    ld de, #TILES0_AT
    ld bc, #(tiles0_end - tiles0)
    call copy
    ld hl, #map
    call put_map
.if CGB
    ld a, #1
    ldh (0x4f), a               ; bank 1: the attributes and tiles 256-511
    ld hl, #tiles1
    ld de, #TILES1_AT
    ld bc, #(tiles1_end - tiles1)
    call copy
    ld hl, #attributes
    call put_map
    xor a
    ldh (0x4f), a
    ; the background's palettes, from entry 0 on
    ld a, #0x80
    ldh (0x68), a
    ld hl, #palette
    ld b, #(palette_end - palette)
colours:
    ld a, (hl+)
    ldh (0x69), a
    dec b
    jr nz, colours
    ; and read back from the colour memory into work memory at 0xc000, for the dump
    ld hl, #0xc000
    ld b, #0
read_back:
    ld a, b
    ldh (0x68), a
    ldh a, (0x69)
    ld (hl+), a
    inc b
    ld a, b
    cp #64
    jr nz, read_back
.endif
    ld a, #0x91                 ; screen on, tiles from 0x8000, map at 0x9800
    ldh (0x40), a
wait:
    nop
    jr wait

; copies bc bytes from hl to de
copy:
    ld a, b
    or c
    ret z
    ld a, (hl+)
    ld (de), a
    inc de
    dec bc
    jr copy

; the map at 0x9800 of the current bank: every entry the first one of hl, then hl's rows
; of MAP_WIDTH bytes
put_map:
    push hl
    ld a, (hl)
    ld hl, #0x9800
    ld bc, #(32 * 32)
fill:
    ld (hl+), a
    dec bc
    ld d, a
    ld a, b
    or c
    ld a, d
    jr nz, fill
    pop hl
    ld de, #0x9800
    ld a, #MAP_ROWS
row:
    push af
    push de
    ld bc, #MAP_WIDTH
    call copy
    pop de
    ld a, e
    add a, #32
    ld e, a
    ld a, d
    adc a, #0
    ld d, a
    pop af
    dec a
    jr nz, row
    ret

    .include "data.s"
