@ Game Boy Advance: shows split's tiles, map and palette on background 0 in mode 0.
@ The data file defines tiles, map and palette (each with an _end label), MAP_WIDTH and
@ MAP_ROWS (split's map, row by row, MAP_WIDTH entries a row: 32 for a map of screen
@ blocks, whose rows follow each other in video memory), MAP_AT (the first screen block's
@ offset in video memory), TILE_OFFSET (bytes of video memory before tile 0 of the file,
@ that is --base times the tile's size), BG_CONTROL (the 8 bpp bit, the screen base block
@ and the size bits among them) and SCROLL_X, SCROLL_Y (the background's scroll).
    .arm
    .section .text
    .global _start
_start:
    b start
    .fill 0xB2 - 4, 1, 0
    .byte 0x96                      @ the header's fixed byte, by which the ROM is known
    .fill 0xC0 - 0xB3, 1, 0
start:
    mov r0, #0x04000000
    mov r1, #0x80                   @ forced blank while video memory is written
    strh r1, [r0]
    ldr r1, =BG_CONTROL
    strh r1, [r0, #8]
    ldr r1, =SCROLL_X
    strh r1, [r0, #0x10]
    ldr r1, =SCROLL_Y
    strh r1, [r0, #0x12]
    ldr r2, =palette
    ldr r3, =palette_end
    mov r4, #0x05000000
    bl copy
    ldr r2, =tiles
    ldr r3, =tiles_end
    ldr r4, =0x06000000 + TILE_OFFSET
    bl copy
    @ the first screen block filled with the first entry, so that every entry names a tile
    @ of the file, then split's rows of MAP_WIDTH entries copied into its 32-entry rows
    ldr r2, =map
    ldrh r1, [r2]
    ldr r4, =0x06000000 + MAP_AT
    mov r5, #1024
fill:
    strh r1, [r4], #2
    subs r5, r5, #1
    bne fill
    ldr r2, =map
    ldr r4, =0x06000000 + MAP_AT
    ldr r5, =MAP_ROWS
row:
    add r3, r2, #MAP_WIDTH * 2
    mov r6, r4
    bl copy
    add r4, r6, #64
    subs r5, r5, #1
    bne row
    mov r0, #0x04000000
    mov r1, #0x100                  @ mode 0, background 0 shown
    strh r1, [r0]
wait:
    b wait

@ copies halfwords from r2 up to r3 to r4 (video memory takes no single bytes)
copy:
    cmp r2, r3
    bxhs lr
    ldrh r1, [r2], #2
    strh r1, [r4], #2
    b copy
    .ltorg

    .balign 4
    .include "data.s"
