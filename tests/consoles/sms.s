; Master System and Game Gear: shows split's tiles, map and palette on the background.
; The data file defines tiles, map and palette (each with an _end label), MAP_WIDTH and
; MAP_ROWS (split's map, row by row), MAP_START (the name table's address of split's first
; cell) and TILE_OFFSET (bytes of video memory before tile 0 of the file: --base times 32).
; The palette is copied as it is: a byte a colour on the Master System, two on the Game Gear.
    .area ROM (ABS)
    .org 0x0000
    di
    im 1
    ld sp, #0xdff0
    jp start
    .org 0x0038
    reti
    .org 0x0066
    retn
start:
    ; the video chip's registers: mode 4, display off while memory is written
    ld hl, #registers
    ld b, #(registers_end - registers)
    ld c, #0xbf
    otir
    ; colour memory from 0
    xor a
    out (0xbf), a
    ld a, #0xc0
    out (0xbf), a
    ld hl, #palette
    ld de, #(palette_end - palette)
    call copy
    ; tiles from TILE_OFFSET in video memory
    ld a, #<TILE_OFFSET
    out (0xbf), a
    ld a, #(>TILE_OFFSET) | 0x40
    out (0xbf), a
    ld hl, #tiles
    ld de, #(tiles_end - tiles)
    call copy
    ; the name table at 0x3800: every entry the first one, then split's rows
    ld a, #0x00
    out (0xbf), a
    ld a, #0x78
    out (0xbf), a
    ld bc, #(32 * 28)
fill:
    ld a, (map)
    out (0xbe), a
    ld a, (map + 1)
    out (0xbe), a
    dec bc
    ld a, b
    or c
    jr nz, fill
    ; no sprites: the sprite table ends at its first entry
    ld a, #0xd0
    out (0xbe), a
    ld hl, #MAP_START
    ld (row_address), hl
    ld hl, #map
    ld b, #MAP_ROWS
row:
    push bc
    ld a, (row_address)
    out (0xbf), a
    ld a, (row_address + 1)
    or #0x40
    out (0xbf), a
    ld de, #(MAP_WIDTH * 2)
    call copy
    push hl
    ld hl, (row_address)
    ld bc, #64
    add hl, bc
    ld (row_address), hl
    pop hl
    pop bc
    djnz row
    ; display on
    ld a, #0xe0
    out (0xbf), a
    ld a, #0x81
    out (0xbf), a
wait:
    jr wait

; copies de bytes from hl to the video chip's data port
copy:
    ld a, (hl)
    out (0xbe), a
    inc hl
    dec de
    ld a, d
    or e
    jr nz, copy
    ret

registers:
    .db 0x04, 0x80      ; mode 4
    .db 0xa0, 0x81      ; display off, frame interrupt off
    .db 0xff, 0x82      ; name table at 0x3800
    .db 0xff, 0x83
    .db 0xff, 0x84
    .db 0xff, 0x85      ; sprite table at 0x3f00
    .db 0xfb, 0x86      ; sprite tiles from 0
    .db 0x00, 0x87      ; border colour 0 of the sprites' palette
    .db 0x00, 0x88      ; no scrolling
    .db 0x00, 0x89
    .db 0xff, 0x8a
registers_end:

row_address = 0xc000

    .include "data.s"
