| Mega Drive: shows split's tiles, map and palettes on plane A, plane B blank, the backdrop
| register on entry 0. The data file defines tiles, map and palette (each with an _end label),
| MAP_WIDTH and MAP_ROWS (split's map, row by row), TILES_COMMAND (the video chip's write
| command for the address of tile 0 of the file: --base times 32), MODE_4 (0x81 for 40 cells
| a row, 0 for 32) and BLANK_TILE (a tile of video memory that nothing is written to).
| It also defines sprites: the sprite attribute table's entries (8 bytes each), written at
| 0xf800; it is empty where the screen has no sprites.
    .section .text
    .org 0
    .long 0x00fffe00, start
    .rept 62
    .long exception
    .endr
    .org 0x100
    .ascii "SEGA MEGA DRIVE "
    .ascii "(C)TEST 2000.JAN"
    .org 0x1f0
    .ascii "JUE             "
    .org 0x200
start:
    move.w #0x2700, %sr
    move.b 0xa10001, %d0            | consoles with the lock answer to "SEGA" only
    andi.b #0x0f, %d0
    beq.s 1f
    move.l #0x53454741, 0xa14000
1:
    lea 0xc00000, %a0               | the video chip's data port
    lea 0xc00004, %a1               | and its control port
    tst.w (%a1)
    lea registers, %a2
    moveq #(registers_end - registers) / 2 - 1, %d0
2:
    move.w (%a2)+, (%a1)
    dbra %d0, 2b
    move.l #0x40000000, (%a1)       | video memory cleared
    move.w #0x7fff, %d0
3:
    move.w #0, (%a0)
    dbra %d0, 3b
    move.l #0x40000010, (%a1)       | no vertical scrolling
    moveq #39, %d0
4:
    move.w #0, (%a0)
    dbra %d0, 4b
    move.l #0xc0000000, (%a1)       | colour memory from entry 0
    lea palette, %a2
    move.l #(palette_end - palette) / 2, %d0
    bsr copy
    move.l #TILES_COMMAND, (%a1)
    lea tiles, %a2
    move.l #(tiles_end - tiles) / 2, %d0
    bsr copy
    move.l #0x60000003, (%a1)       | plane B at 0xe000: the blank tile
    move.w #64 * 32 - 1, %d0
5:
    move.w #BLANK_TILE, (%a0)
    dbra %d0, 5b
    move.l #0x40000003, (%a1)       | plane A at 0xc000: every entry the first one
    move.w map, %d1
    move.w #64 * 32 - 1, %d0
6:
    move.w %d1, (%a0)
    dbra %d0, 6b
    lea map, %a2                    | then split's rows into plane A's rows of 64 entries
    move.l #0x40000003, %d2         | the write command of the row's address
    move.w #MAP_ROWS - 1, %d3
7:
    move.l %d2, (%a1)
    move.l #MAP_WIDTH, %d0
    bsr copy
    addi.l #128 << 16, %d2
    dbra %d3, 7b
    move.l #0x78000003, (%a1)       | the sprite attribute table at 0xf800
    lea sprites, %a2
    move.l #(sprites_end - sprites) / 2, %d0
    beq.s 9f
    bsr copy
9:
    move.w #0x8144, (%a1)           | display on
wait:
    bra.s wait

| copies %d0 (at least 1) words from %a2 to the data port
copy:
    subq.l #1, %d0
8:
    move.w (%a2)+, (%a0)
    dbra %d0, 8b
    rts

exception:
    rte

registers:
    .word 0x8004                    | no line interrupt
    .word 0x8104                    | mode 5, display off
    .word 0x8230                    | plane A at 0xc000
    .word 0x8407                    | plane B at 0xe000
    .word 0x857c                    | sprites at 0xf800
    .word 0x8700                    | the backdrop: entry 0 of sub-palette 0
    .word 0x8b00                    | whole-screen scrolling
    .word 0x8c00 + MODE_4
    .word 0x8d3f                    | horizontal scroll table at 0xfc00
    .word 0x8f02                    | the address steps by 2
    .word 0x9001                    | planes of 64 x 32 entries
    .word 0x9100
    .word 0x9200
registers_end:

    .balign 2
    .include "data.s"
