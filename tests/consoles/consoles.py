"""The consoles of the stage: how each one's ROM is assembled, run and dumped, the colours
its emulator shows, and the cases that each one runs."""

import gzip
import os
import re
import shutil
import struct
import subprocess
import time

import screens

HERE = os.path.dirname(os.path.abspath(__file__))
# Debian puts the emulator among the games
if "/usr/games" not in os.environ.get("PATH", "").split(":"):
    os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/games"

TOOLS = ["arm-none-eabi-as", "arm-none-eabi-ld", "arm-none-eabi-objcopy", "sdasgb", "sdasz80",
         "sdldgb", "sdldz80", "makebin", "ca65", "ld65", "m68k-linux-gnu-as", "m68k-linux-gnu-ld",
         "m68k-linux-gnu-objcopy", "mednafen", "Xvfb", "cc", "convert"]


class Failure(Exception):
    pass


def run(command, cwd=None, env=None, timeout=120):
    try:
        result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("%s: still running after %d s" % (" ".join(command), timeout))
    if result.returncode != 0:
        raise Failure("%s: status %d\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                                result.stderr))
    return result


def missing_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.path.exists("/usr/include/mgba/core/core.h"):
        missing.append("libmgba-dev")
    return missing


class Tools:
    def __init__(self, image, work):
        self.image = image
        self.mgba = None
        self.mednafen = Mednafen(work)

    def build_helpers(self, work):
        self.mgba = os.path.join(work, "mgba_run")
        run(["cc", "-O1", "-Wall", "-Wextra", "-o", self.mgba, os.path.join(HERE, "mgba_run.c"), "-lmgba"])


def data_file(path, constants, blocks):
    """An include file of `name = value` lines and labelled `.byte` blocks (each with an
    _end label), which every assembler here reads alike."""
    with open(path, "w") as out:
        for name, value in constants.items():
            out.write("%s = %d\n" % (name, value))
        for label, data in blocks.items():
            out.write("%s:\n" % label)
            for start in range(0, len(data), 16):
                out.write("    .byte %s\n" % ",".join(str(b) for b in data[start:start + 16]))
            out.write("%s_end:\n" % label)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def repeat_bits(value, bits):
    """A channel of `bits` bits widened to 8 by repeating its bits, as join draws it."""
    out = 0
    filled = 0
    while filled < 8:
        out = (out << bits) | value
        filled += bits
    return out >> (filled - 8)


def widened(bits):
    return lambda rgb: tuple(repeat_bits(screens.reduce_channel(c, bits), bits) for c in rgb)


class Case:
    def __init__(self, console, title, picture, mode, map_format, split_options, base=0, attributes=False,
                 extra=None, top=None, base_of=None, view=None):
        self.console = console
        self.title = title
        self.name = console.name.replace(" ", "_") + "-" + title.replace(" ", "_")
        self.picture = picture
        self.mode = mode
        self.map_format = map_format
        self.split_options = split_options
        self.palette_format = split_options[split_options.index("--palette-format") + 1] \
            if "--palette-format" in split_options else "bgr555"
        self.base = base
        # with `top`, the base puts the last tile at tile number top - 1
        self.base_of = base_of or ((lambda count: top - count) if top else None)
        self.attributes = attributes
        self.extra = extra or {}
        # with `view`, (x, y, width, height): the screen shows the map scrolled to x, y
        # (wrapping round), width x height pixels of it
        self.view = view

    def cells(self):
        return self.picture.size[0] // 8, self.picture.size[1] // 8

    def option(self, name):
        options = self.split_options
        return options[options.index(name) + 1] if name in options else None

    def blocks(self):
        """The map's 32 x 32 blocks across and down, with --map-layout blocks; else None."""
        if self.option("--map-layout") != "blocks":
            return None
        columns, rows = self.cells()
        return (columns + 31) // 32, (rows + 31) // 32

    def map_width(self):
        """The entries of one of split's map rows: 32 in blocks (whose rows then follow each
        other as the console keeps them), --map-width, or the picture's cells."""
        if self.blocks():
            return 32
        return int(self.option("--map-width") or self.cells()[0])

    def layout_options(self):
        """split's options that lay out the map, which join reads alike."""
        out = []
        for name in ("--map-layout", "--map-width"):
            if self.option(name):
                out += [name, self.option(name)]
        return out

    def palette_of(self, path):
        """join's --palette for a palette file that split wrote for this case."""
        return "@" + path if self.palette_format == "hex" else self.palette_format + ":" + path


def expanded(bits, widen):
    """The emulator's colour of a picture colour: reduced to `bits` a channel, then widened
    by `widen`."""
    return lambda rgb: tuple(widen(screens.reduce_channel(c, bits)) for c in rgb)


class Gba:
    """Game Boy Advance, background 0 of mode 0: on mGBA's core, or on mednafen as a second
    opinion."""

    writes_palette = True
    drawn = staticmethod(widened(5))

    def __init__(self, name, on_mednafen):
        self.name = name
        self.on_mednafen = on_mednafen
        # mGBA widens 5 bits by repeating the top three below them; mednafen shifts them
        self.shown = expanded(5, (lambda v: v << 3) if on_mednafen else (lambda v: (v << 3) | (v >> 2)))

    def origin(self, case):
        return (0, 0)

    def tile_bytes(self, case):
        return 64 if case.mode == "gba8" else 32

    def screen_blocks(self, case):
        """The map's first screen block (the last ones of video memory hold it) and the
        background's size bits (64 entries across, 64 down)."""
        across, down = case.blocks() or (1, 1)
        return 32 - across * down, (across - 1) | (down - 1) << 1

    def build(self, case, folder, outputs):
        bpp8 = case.mode == "gba8"
        tile_bytes = self.tile_bytes(case)
        block, size = self.screen_blocks(case)
        scroll_x, scroll_y = case.view[:2] if case.view else (0, 0)
        map_data = read(outputs["map"])
        data_file(os.path.join(folder, "data.s"),
                  {"MAP_WIDTH": case.map_width(), "MAP_ROWS": len(map_data) // (2 * case.map_width()),
                   "MAP_AT": block * 0x800, "TILE_OFFSET": case.base * tile_bytes,
                   "BG_CONTROL": size << 14 | block << 8 | (0x80 if bpp8 else 0),
                   "SCROLL_X": scroll_x, "SCROLL_Y": scroll_y},
                  {"tiles": read(outputs["tiles"]), "map": map_data, "palette": read(outputs["palette"])})
        run(["arm-none-eabi-as", "-I", folder, "-o", "rom.o", os.path.join(HERE, "gba.s")], cwd=folder)
        run(["arm-none-eabi-ld", "-T", os.path.join(HERE, "gba.ld"), "-o", "rom.elf", "rom.o"], cwd=folder)
        run(["arm-none-eabi-objcopy", "-O", "binary", "rom.elf", "rom.gba"], cwd=folder)
        return os.path.join(folder, "rom.gba")

    def run(self, case, folder, rom, tools):
        vram = os.path.join(folder, "vram.bin")
        palette = os.path.join(folder, "palram.bin")
        if self.on_mednafen:
            frame, state = tools.mednafen.frame(rom, folder, [], (240, 160))
            write(vram, state["RAM/vram"][:0x10000])
            write(palette, state["RAM/paletteRAM"][:0x200])
            return frame, {"vram": vram, "palette": palette}
        frame = os.path.join(folder, "frame.ppm")
        run([tools.mgba, rom, "10", frame, "6000000:10000:-1:" + vram, "5000000:200:-1:" + palette])
        return screens.Image.open(frame), {"vram": vram, "palette": palette}

    def join(self, case, folder, memory, tools):
        # the map from its first screen block (31 at 0xf800 for 32 x 32 entries); a laid-out
        # map is read as split wrote it, else the block's 32 x 32 entries
        block = self.screen_blocks(case)[0]
        return join_memory(tools, folder, case, "gba", memory["vram"], memory["vram"], block * 0x800,
                           "bgr555:" + memory["palette"], layout=case.layout_options())


class Sms:
    """Master System, and the Game Gear with its smaller window and 4-bit channels."""

    writes_palette = True

    def __init__(self, name, extension, bits, widen, screen, frame_origin, frame_size, palette_bytes):
        self.name = name
        self.palette_bytes = palette_bytes  # of colour memory
        self.frame_size = frame_size
        self.extension = extension
        self.shown = expanded(bits, widen)
        self.drawn = widened(bits)
        self.screen = screen  # the picture's first cell in the name table
        self.frame_origin = frame_origin

    def origin(self, case):
        return self.frame_origin

    def tile_bytes(self, case):
        return 32

    def build(self, case, folder, outputs):
        column, row = self.screen
        data_file(os.path.join(folder, "data.s"),
                  {"MAP_WIDTH": case.picture.size[0] // 8, "MAP_ROWS": case.picture.size[1] // 8,
                   "MAP_START": 0x3800 + (row * 32 + column) * 2, "TILE_OFFSET": case.base * 32},
                  {"tiles": read(outputs["tiles"]), "map": read(outputs["map"]),
                   "palette": read(outputs["palette"])})
        run(["sdasz80", "-o", "rom.rel", os.path.join(HERE, "sms.s")], cwd=folder)
        run(["sdldz80", "-n", "-i", "rom.ihx", "rom.rel"], cwd=folder)
        rom = "rom." + self.extension
        run(["makebin", "-s", "32768", "rom.ihx", rom], cwd=folder)
        return os.path.join(folder, rom)

    def run(self, case, folder, rom, tools):
        return tools.mednafen.frame(rom, folder, [], self.frame_size)

    def join(self, case, folder, memory, tools):
        vram = write(os.path.join(folder, "vram.bin"), memory["VDP/vram"])
        colours = self.palette_bytes
        palette = write(os.path.join(folder, "cram.bin"), memory["VDP/cram"][:colours])
        column, row = self.screen
        return join_memory(tools, folder, case, "sms", vram, vram, 0x3800, self.extension + ":" + palette,
                           (column * 8, row * 8), rows=28)


class GameBoy:
    """Game Boy Color (bank 1 tiles, attributes, palettes) and the monochrome Game Boy."""

    def __init__(self, name, color):
        self.name = name
        self.color = color
        self.writes_palette = color  # the monochrome one's shades are the ROM's own
        if color:
            self.shown = expanded(5, lambda v: (v << 3) | (v >> 2))
            self.drawn = widened(5)
        else:
            self.shown = None  # the emulator's own shades: compared one to one
            self.drawn = lambda rgb: rgb

    def origin(self, case):
        return (0, 0)

    def tile_bytes(self, case):
        return 16

    def build(self, case, folder, outputs):
        tiles = read(outputs["tiles"])
        in_bank0 = max(0, 256 - case.base) * 16
        data_file(os.path.join(folder, "data.s"),
                  {"CGB": int(self.color), "MAP_WIDTH": case.picture.size[0] // 8,
                   "MAP_ROWS": case.picture.size[1] // 8, "TILES0_AT": 0x8000 + min(case.base, 256) * 16,
                   "TILES1_AT": 0x8000 + max(0, case.base - 256) * 16},
                  {"tiles0": tiles[:in_bank0], "tiles1": tiles[in_bank0:], "map": read(outputs["map"]),
                   "attributes": read(outputs["attributes"]) if self.color else b"",
                   "palette": read(outputs["palette"]) if self.color else b""})
        run(["sdasgb", "-o", "rom.rel", os.path.join(HERE, "gb.s")], cwd=folder)
        run(["sdldgb", "-n", "-i", "rom.ihx", "rom.rel"], cwd=folder)
        rom = "rom.gbc" if self.color else "rom.gb"
        run(["makebin", "-s", "32768", "rom.ihx", rom], cwd=folder)
        return os.path.join(folder, rom)

    def run(self, case, folder, rom, tools):
        frame = os.path.join(folder, "frame.ppm")
        memory = {"bank0": os.path.join(folder, "bank0.bin"), "bank1": os.path.join(folder, "bank1.bin"),
                  "palette": os.path.join(folder, "colours.bin")}
        run([tools.mgba, rom, "10", frame, "8000:2000:0:" + memory["bank0"], "8000:2000:1:" + memory["bank1"],
             "c000:40:0:" + memory["palette"]])
        return screens.Image.open(frame), memory

    def join(self, case, folder, memory, tools):
        out = os.path.join(folder, "joined.png")
        # the map at 0x9800 of 32 x 32 entries; --map-skip applies to the attributes too,
        # which are bank 1's bytes at the same place
        command = [tools.image, "join", "--width", "32", "--map-skip", str(0x1800), "--count", "1024"]
        if self.color:
            # tiles 0-511 as one file: bank 0's 256, then bank 1's
            tiles = os.path.join(folder, "vram_tiles.bin")
            with open(tiles, "wb") as f:
                f.write(read(memory["bank0"])[:0x1000] + read(memory["bank1"])[:0x1000])
            command += ["--map-format", "gbc", "--attributes", memory["bank1"],
                        "--palette", "bgr555:" + memory["palette"],
                        "--skip", str(case.base * 16), "--base", str(case.base), "gb", tiles]
        else:
            command += ["--map-format", "gb", "--palette", ",".join(case.extra["shades"]),
                        "--skip", str(case.base * 16), "--base", str(case.base), "gb", memory["bank0"]]
        run(command + [memory["bank0"], out])
        return screens.Image.open(out).convert("RGB").crop((0, 0) + case.picture.size)


def md_write_command(address):
    """The Mega Drive video chip's command that writes video memory from `address`."""
    return 0x40000000 | ((address & 0x3FFF) << 16) | (address >> 14)


class MegaDrive:
    """Mega Drive, 40 or 32 cells a row."""

    writes_palette = True
    shown = staticmethod(expanded(3, lambda v: v * 34))
    drawn = staticmethod(widened(3))

    def __init__(self, name, columns):
        self.name = name
        self.columns = columns

    def origin(self, case):
        return (0, 0)

    def tile_bytes(self, case):
        return 32

    def build(self, case, folder, outputs):
        data_file(os.path.join(folder, "data.s"),
                  {"MAP_WIDTH": case.picture.size[0] // 8, "MAP_ROWS": case.picture.size[1] // 8,
                   "TILES_COMMAND": md_write_command(case.base * 32), "MODE_4": 0x81 if self.columns == 40 else 0,
                   "BLANK_TILE": 0xD000 // 32},
                  {"tiles": read(outputs["tiles"]), "map": read(outputs["map"]),
                   "palette": read(outputs["palette"]), "sprites": b""})
        return self.assemble(folder)

    def assemble(self, folder):
        run(["m68k-linux-gnu-as", "-I", folder, "-o", "rom.o", os.path.join(HERE, "md.s")], cwd=folder)
        run(["m68k-linux-gnu-ld", "-T", os.path.join(HERE, "md.ld"), "-o", "rom.elf", "rom.o"], cwd=folder)
        run(["m68k-linux-gnu-objcopy", "-O", "binary", "--pad-to", "0x20000", "rom.elf", "rom.md"], cwd=folder)
        return os.path.join(folder, "rom.md")

    def run(self, case, folder, rom, tools):
        return tools.mednafen.frame(rom, folder, [], (self.columns * 8, 224))

    def join(self, case, folder, memory, tools):
        vram = write(os.path.join(folder, "vram.bin"), swapped_words(memory["VDP/vram"]))
        palette = write(os.path.join(folder, "cram.bin"), md_colours(memory["VDP/cram"]))
        return join_memory(tools, folder, case, "md", vram, vram, 0xC000, "md:" + palette, width=64)


class MegaDriveSprites(MegaDrive):
    """Mega Drive H40 showing split's tiles as sprites over blank planes: a picture of
    sprites side by side, each `rows` cells tall, split column by column, so that each
    sprite's tiles run down its columns as the video chip reads them. The sprites stand
    with the picture's top-left corner at `at`; split's map is not used."""

    uses_map = False

    def __init__(self, name, at):
        super().__init__(name, 40)
        self.at = at

    def origin(self, case):
        return self.at

    def sprite_table(self, case):
        """The sprite attribute table: each sprite's y + 128, its size and link, its first
        tile (sub-palette 0, no flips) and its x + 128."""
        widths = case.extra["sprites"]
        rows = case.cells()[1]
        table = b""
        column = 0
        for index, width in enumerate(widths):
            link = index + 1 if index + 1 < len(widths) else 0
            size = (width - 1) << 2 | (rows - 1)
            table += struct.pack(">HBBHH", self.at[1] + 128, size, link, case.base + column * rows,
                                 self.at[0] + column * 8 + 128)
            column += width
        return table

    def build(self, case, folder, outputs):
        blank = 0xD000 // 32
        data_file(os.path.join(folder, "data.s"),
                  {"MAP_WIDTH": 1, "MAP_ROWS": 1, "TILES_COMMAND": md_write_command(case.base * 32),
                   "MODE_4": 0x81, "BLANK_TILE": blank},
                  {"tiles": read(outputs["tiles"]), "map": struct.pack(">H", blank),
                   "palette": read(outputs["palette"]), "sprites": self.sprite_table(case)})
        return self.assemble(folder)

    def join(self, case, folder, memory, tools):
        return None


def snes_checksum(path):
    """The header's checksum and its complement: the sum of the ROM's bytes, counted with
    the complement at 0xFFFF and the checksum at 0."""
    rom = bytearray(read(path))
    rom[0x7FDC:0x7FE0] = b"\xff\xff\x00\x00"
    total = sum(rom) & 0xFFFF
    rom[0x7FDC:0x7FE0] = struct.pack("<HH", total ^ 0xFFFF, total)
    with open(path, "wb") as f:
        f.write(rom)


class Snes:
    """SNES, background 1 of mode 1, on either of mednafen's two cores: the one that keeps
    its state as one block (frames only) and the one whose video memory can be read."""

    writes_palette = True
    drawn = staticmethod(widened(5))

    def __init__(self, name, module, widen):
        self.name = name
        self.module = module
        self.shown = expanded(5, widen)

    def origin(self, case):
        return (0, 0)

    def tile_bytes(self, case):
        return 32

    def map_at(self, case):
        """The map's first word (the last blocks of video memory hold it) and its size bits
        (64 entries across, 64 down)."""
        across, down = case.blocks() or (1, 1)
        return 0x8000 - 0x400 * across * down, (across - 1) | (down - 1) << 1

    def build(self, case, folder, outputs):
        map_at, size = self.map_at(case)
        scroll_x, scroll_y = case.view[:2] if case.view else (0, 0)
        data_file(os.path.join(folder, "data.s"),
                  {"MAP_WIDTH": case.map_width(), "TILES_AT": case.base * 16, "MAP_AT": map_at,
                   "BG1_MAP": map_at >> 8 | size, "SCROLL_X": scroll_x, "SCROLL_Y": (scroll_y - 1) & 0x3FF},
                  {"tiles": read(outputs["tiles"]), "map": read(outputs["map"]),
                   "palette": read(outputs["palette"])})
        run(["ca65", "-I", folder, "-o", "rom.o", os.path.join(HERE, "snes.s")], cwd=folder)
        run(["ld65", "-C", os.path.join(HERE, "snes.cfg"), "-o", "rom.sfc", "rom.o"], cwd=folder)
        rom = os.path.join(folder, "rom.sfc")
        snes_checksum(rom)
        return rom

    def run(self, case, folder, rom, tools):
        return tools.mednafen.frame(rom, folder, ["-force_module", self.module], (256, 224))

    def join(self, case, folder, memory, tools):
        if "PPU/VRAM" not in memory:
            return None
        vram = write(os.path.join(folder, "vram.bin"), memory["PPU/VRAM"])
        palette = write(os.path.join(folder, "cgram.bin"), memory["PPU/CGRAM"])
        return join_memory(tools, folder, case, "snes", vram, vram, self.map_at(case)[0] * 2, "bgr555:" + palette,
                           layout=case.layout_options())


class PcEngine:
    """PC Engine, its background of 32 x 32 entries at the start of video memory."""

    name = "PC Engine"
    writes_palette = True
    shown = staticmethod(expanded(3, lambda v: v * 36))
    drawn = staticmethod(widened(3))

    def origin(self, case):
        return PCE_ORIGIN

    def tile_bytes(self, case):
        return 32

    def build(self, case, folder, outputs):
        data_file(os.path.join(folder, "data.s"),
                  {"MAP_WIDTH": case.picture.size[0] // 8, "MAP_ROWS": case.picture.size[1] // 8,
                   "TILES_AT": case.base * 16},
                  {"tiles": read(outputs["tiles"]), "map": read(outputs["map"]),
                   "palette": read(outputs["palette"])})
        run(["ca65", "--cpu", "huc6280", "-I", folder, "-o", "rom.o", os.path.join(HERE, "pce.s")], cwd=folder)
        run(["ld65", "-C", os.path.join(HERE, "pce.cfg"), "-o", "rom.pce", "rom.o"], cwd=folder)
        return os.path.join(folder, "rom.pce")

    def run(self, case, folder, rom, tools):
        settings = ["-force_module", "pce_fast", "-pce_fast.slstart", "0", "-pce_fast.slend", "239"]
        return tools.mednafen.frame(rom, folder, settings, PCE_FRAME)

    def join(self, case, folder, memory, tools):
        vram = write(os.path.join(folder, "vram.bin"), memory["VDC0/VRAM"])
        palette = write(os.path.join(folder, "colours.bin"), memory["VCE/color_table"][:512])
        return join_memory(tools, folder, case, "pce", vram, vram, 0, "pce:" + palette)


class Nes:
    """NES, its first nametable and attribute table, CHR-RAM and the background palette;
    mednafen draws it through the same master palette file that split is given."""

    name = "NES"
    writes_palette = True
    shown = staticmethod(lambda rgb: rgb)
    drawn = staticmethod(lambda rgb: rgb)

    def __init__(self, master):
        self.master = master

    def origin(self, case):
        return (0, 0)

    def tile_bytes(self, case):
        return 16

    def build(self, case, folder, outputs):
        data_file(os.path.join(folder, "data.s"), {},
                  {"tiles": read(outputs["tiles"]), "nametable": read(outputs["map"]),
                   "palette": read(outputs["palette"])})
        run(["ca65", "-I", folder, "-o", "rom.o", os.path.join(HERE, "nes.s")], cwd=folder)
        run(["ld65", "-C", os.path.join(HERE, "nes.cfg"), "-o", "rom.nes", "rom.o"], cwd=folder)
        return os.path.join(folder, "rom.nes")

    def run(self, case, folder, rom, tools):
        # mednafen takes a custom palette from palettes/nes.pal under its base folder
        palettes = os.path.join(folder, "mednafen", "palettes")
        os.makedirs(palettes, exist_ok=True)
        shutil.copyfile(self.master, os.path.join(palettes, "nes.pal"))
        settings = ["-nes.slstart", "0", "-nes.slend", "239", "-nes.clipsides", "0"]
        return tools.mednafen.frame(rom, folder, settings, (256, 240))

    def join(self, case, folder, memory, tools):
        # the background's pattern table (CHR-RAM from 0), the first nametable with its
        # attribute table, and the background's 16 colours, through the same master palette
        tiles = write(os.path.join(folder, "chr.bin"), memory["iNES/VROM"][:0x1000])
        nametable = write(os.path.join(folder, "nametable.bin"), memory["PPU/NTAR"][:0x400])
        palette = write(os.path.join(folder, "colours.bin"), memory["PPU/PRAM"][:16])
        out = os.path.join(folder, "joined.png")
        run([tools.image, "join", "--map-format", "nes", "--width", "32", "--nes-palette", self.master,
             "--palette", "nes:" + palette, "nes", tiles, nametable, out])
        return screens.Image.open(out).convert("RGB").crop((0, 0) + case.picture.size)


# mednafen's lines 0-239; with the ROM's vertical timing the picture starts at line 3
PCE_FRAME = (256, 240)
PCE_ORIGIN = (0, 3)


def hex_colour(rgb):
    return "%02x%02x%02x" % rgb


def cases(work):
    """Each console's cases: a stress screen (its tiles repeated and mirrored in every
    sub-palette, colours that become one at the console's depth, the highest tile numbers
    its map holds or a --base), a built-in picture reduced to fit, and transparency."""
    gba = Gba("GBA", False)
    gba2 = Gba("GBA, mednafen", True)
    sms = Sms("Master System", "sms", 2, lambda v: v * 85, (0, 0), (0, 24), (256, 240), 32)
    gg = Sms("Game Gear", "gg", 4, lambda v: v * 17, (6, 3), (0, 0), (160, 144), 64)
    gbc = GameBoy("Game Boy Color", True)
    dmg = GameBoy("Game Boy", False)
    md40 = MegaDrive("Mega Drive H40", 40)
    md32 = MegaDrive("Mega Drive H32", 32)
    snes = Snes("SNES", "snes", lambda v: v << 3)
    snes2 = Snes("SNES, 2nd core", "snes_faust", lambda v: (v << 3) | (v >> 2))
    pce = PcEngine()
    # console, mode, map format, palette format, cells across and down, bpp, sub-palettes,
    # channel bits, flips, the highest tile number + 1 or None, the base, built-in picture
    table = [
        (gba, "gba", "gba", "bgr555", 30, 20, 4, 16, 5, True, 1024, 0, "wizard"),
        (gba, "gba8", "gba", "bgr555", 30, 20, 8, 1, 5, True, None, 300, "rose"),
        (gba2, "gba", "gba", "bgr555", 30, 20, 4, 16, 5, True, 1024, 0, "wizard"),
        (gba2, "gba8", "gba", "bgr555", 30, 20, 8, 1, 5, True, None, 300, "rose"),
        (sms, "sms", "sms", "sms", 32, 24, 4, 2, 2, True, 448, 0, "logo"),
        (gg, "gg", "sms", "gg", 20, 18, 4, 2, 4, True, 448, 0, "rose"),
        (gbc, "gb", "gbc", "bgr555", 20, 18, 2, 8, 5, True, None, None, "wizard"),
        (md40, "md", "md", "md", 40, 28, 4, 4, 3, True, 1536, 0, "logo"),
        (md32, "md", "md", "md", 32, 28, 4, 4, 3, True, 1536, 0, "rose"),
        (snes, "snes4", "snes", "bgr555", 32, 28, 4, 8, 5, True, 1024, 0, "wizard"),
        (snes2, "snes4", "snes", "bgr555", 32, 28, 4, 8, 5, True, 1024, 0, "wizard"),
        (pce, "pce", "pce", "pce", 32, 28, 4, 16, 3, False, 2048, 256, "logo"),
    ]
    found = []
    for seed, row in enumerate(table):
        console, mode, map_format, palette_format, columns, rows, bpp, subpalettes, bits, flips, top, base, \
            built_in = row
        common = ["--palettes", str(subpalettes), "--palette-format", palette_format]
        if flips:
            common.append("--flips")
        extra = {"attributes": map_format == "gbc"}
        # the Color's tiles on both sides of its banks' border
        base_of = (lambda count: 256 - count // 2) if console is gbc else None
        bpp_title = "%dbpp " % bpp if console in (gba, gba2) else ""
        # the priority bit, where the entry has one, must leave the picture as it is
        priority = ["--priority"] if map_format in ("snes", "md", "sms", "gbc") else []
        picture, backdrop = screens.stress_screen(seed, columns, rows, bpp, subpalettes, 40, flips, bits)
        found.append(Case(console, bpp_title + "stress", picture, mode, map_format,
                          common + priority + ["--backdrop", hex_colour(backdrop)], base=base or 0, top=top,
                          base_of=base_of, **extra))
        picture, backdrop = screens.real_screen(built_in, columns, rows, bpp, subpalettes, work)
        found.append(Case(console, bpp_title + built_in, picture, mode, map_format,
                          common + ["--backdrop", hex_colour(backdrop)], base=base or 0, **extra))
    # transparency: the backdrop taken from the first transparent pixel, shown by the
    # console where no cell draws
    for seed, (console, mode, map_format, palette_format, subpalettes, bits) in enumerate(
            [(gba, "gba", "gba", "bgr555", 16, 5), (md32, "md", "md", "md", 4, 3)]):
        columns = 30 if console is gba else 32
        rows = 20 if console is gba else 28
        picture, _ = screens.stress_screen(100 + seed, columns, rows, 4, subpalettes, 40, True, bits,
                                           transparent=True)
        found.append(Case(console, "transparent", picture, mode, map_format,
                          ["--flips", "--palettes", str(subpalettes), "--palette-format", palette_format]))
    # sprites larger than one tile: their tiles down each column, as the Mega Drive reads
    # them, from split --column-major of a row of sprites
    md_sprites = MegaDriveSprites("Mega Drive H40", (40, 48))
    for seed, (widths, rows) in enumerate([([2, 3, 4], 2), ([4, 3, 1], 4)]):
        picture = screens.sprite_screen(200 + seed, widths, rows, 3)
        found.append(Case(md_sprites, "sprites %s" % " ".join("%dx%d" % (width, rows) for width in widths),
                          picture, "md", "md", ["--column-major", "--palettes", "1", "--palette-format", "md"],
                          extra={"sprites": widths}))
    # maps laid out as the consoles keep maps of more than 32 x 32 entries, in blocks
    # (the background's size bits set to match), and rows of 30 cells padded to 32 entries:
    # each shown at scroll 0, and scrolled to show the map's top-left corner at the middle
    # of the screen, where every block shows a corner
    for seed, (console, columns, rows, flips, screen) in enumerate(
            [(gba, 64, 32, "x", (240, 160)), (gba, 32, 64, "y", (240, 160)), (gba, 64, 64, True, (240, 160)),
             (snes, 64, 32, True, (256, 224)), (snes2, 64, 32, True, (256, 224))]):
        picture, backdrop = screens.stress_screen(300 + seed, columns, rows, 4, 8 if console in (snes, snes2) else 16,
                                                  40, flips, 5)
        options = ["--map-layout", "blocks", "--palettes", "8" if console in (snes, snes2) else "16",
                   "--palette-format", "bgr555", "--backdrop", hex_colour(backdrop),
                   "--flips", "xy" if flips is True else flips]
        mode, map_format = ("gba", "gba") if console is gba else ("snes4", "snes")
        for title, scroll in (("blocks", (0, 0)), ("scrolled", (columns * 8 - screen[0] // 2,
                                                                 rows * 8 - screen[1] // 2))):
            found.append(Case(console, "%dx%d %s" % (columns, rows, title), picture, mode, map_format, options,
                              top=1024, view=scroll + screen))
    picture, backdrop = screens.stress_screen(310, 30, 20, 4, 16, 40, True, 5)
    found.append(Case(gba, "rows of 32", picture, "gba", "gba",
                      ["--map-width", "32", "--palettes", "16", "--palette-format", "bgr555", "--flips",
                       "--backdrop", hex_colour(backdrop)], top=1024))
    # the NES: a whole nametable, and a picture padded to one, through the stage's own
    # master palette, which split and the emulator both take
    master = write(os.path.join(work, "nes.pal"), bytes(c for rgb in screens.nes_master_palette(34) for c in rgb))
    nes = Nes(master)
    for seed, (title, rows) in enumerate((("screen", 30), ("padded", 12))):
        picture = screens.nes_screen(200 + seed, 32, rows, screens.nes_master_palette(34))
        found.append(Case(nes, title, picture, "nes", "nes", ["--palette-format", "nes", "--nes-palette", master]))
    # value 0 of each sub-palette its own colour, where the console draws it so: no backdrop
    # is given, and every sub-palette's entry 0 differs
    picture, _ = screens.stress_screen(200, 20, 18, 2, 8, 40, True, 5, own_zero=True)
    found.append(Case(gbc, "own colour 0", picture, "gb", "gbc",
                      ["--flips", "--palettes", "8", "--palette-format", "bgr555"], attributes=True))
    # the monochrome console: the four shades given as the palette, the shades the ROM's own
    names = [hex_colour(shade) for shade in screens.SHADES]
    for title, picture in (("four shades", screens.grey_screen(6, 20, 18, 30)[0]),
                           ("logo", screens.real_grey_screen("logo", 20, 18, work, screens.SHADES))):
        found.append(Case(dmg, title, picture, "gb", "gb", ["--palette", ",".join(names), "--palette-format", "hex"],
                          base_of=(lambda count: 256 - count) if title == "four shades" else None,
                          extra={"shades": names}))
    return found


class Mednafen:
    """mednafen on a private X display: it records its own unscaled frames, uncompressed,
    into a QuickTime file, and the last whole frame of it is the console's picture."""

    def __init__(self, work):
        self.work = work
        self.display = None
        self.server = None

    def start(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"], pass_fds=[write_end],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            piece = os.read(read_end, 16)
            if not piece:
                raise Failure("Xvfb did not start")
            number += piece
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.server:
            self.server.terminate()
            self.server.wait()

    def frame(self, rom, folder, settings, size, frames=40, timeout=60):
        """The last frame of `rom`, of the console's `size`: mednafen records some consoles
        at a whole multiple of their size (the Mega Drive at 1280 x 448 in both of its
        widths), which is taken back to one pixel a pixel."""
        if not self.display:
            self.start()
        home = os.path.join(folder, "mednafen")
        os.makedirs(home, exist_ok=True)
        movie = os.path.join(folder, "frames.mov")
        env = dict(os.environ, MEDNAFEN_HOME=home, DISPLAY=self.display)
        log = open(os.path.join(folder, "mednafen.log"), "w+")
        command = ["mednafen", "-sound", "0", "-nothrottle", "1", "-video.driver", "softfb", "-autosave", "1",
                   "-qtrecord", movie, "-qtrecord.vcodec", "raw", "-qtrecord.w_double_threshold", "0",
                   "-qtrecord.h_double_threshold", "0"] + settings + [rom]
        emulator = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
        width = height = None
        begin = time.monotonic()
        try:
            while True:
                if emulator.poll() is not None:
                    raise Failure("mednafen ended with status %d:\n%s" % (emulator.returncode, tail(log)))
                if time.monotonic() - begin > timeout:
                    raise Failure("mednafen made no %d frames in %d s:\n%s" % (frames, timeout, tail(log)))
                if width is None:
                    width, height = video_size(log)
                if width and os.path.exists(movie) and os.path.getsize(movie) > frames * width * height * 3:
                    break
                time.sleep(0.05)
        finally:
            emulator.terminate()
            try:
                emulator.wait(timeout=20)
            except subprocess.TimeoutExpired:
                emulator.kill()
                emulator.wait()
            log.close()
        frame = unscaled(last_frame(movie, width, height), size)
        frame.save(os.path.join(folder, "frame.png"))
        os.remove(movie)
        return frame, saved_state(home)


def unscaled(frame, size):
    """`frame` drawn at whole multiples of `size`, each block of pixels made one again;
    a block of more than one colour is a failure (the multiple would then be wrong)."""
    width, height = frame.size
    if (width, height) == size:
        return frame
    if width % size[0] or height % size[1]:
        raise Failure("a frame of %dx%d is no multiple of the console's %dx%d" % ((width, height) + size))
    across, down = width // size[0], height // size[1]
    pixels = frame.load()
    out = screens.Image.new("RGB", size)
    dst = out.load()
    for y in range(size[1]):
        for x in range(size[0]):
            colour = pixels[x * across, y * down]
            for dy in range(down):
                for dx in range(across):
                    if pixels[x * across + dx, y * down + dy] != colour:
                        raise Failure("the frame's pixels at %d,%d of its %dx%d are not one colour" %
                                      (x, y, across, down))
            dst[x, y] = colour
    return out


def saved_state(home):
    """The entries of the state that mednafen saved on closing the game (gzip, then a
    32-byte header, then sections of a 32-byte name and a 4-byte size, each a run of
    entries: a byte of name length, the name, a 4-byte size and the bytes), by
    "SECTION/entry"."""
    folder = os.path.join(home, "mcs")
    names = [name for name in os.listdir(folder) if name.endswith(".mca")] if os.path.isdir(folder) else []
    if len(names) != 1:
        raise Failure("mednafen saved no state in %s" % folder)
    data = gzip.decompress(read(os.path.join(folder, names[0])))
    entries = {}
    at = 32
    while at + 36 <= len(data):
        section = data[at:at + 32].rstrip(b"\0").decode("latin-1")
        size = struct.unpack("<I", data[at + 32:at + 36])[0]
        body = data[at + 36:at + 36 + size]
        inner = 0
        while inner < len(body):
            length = body[inner]
            name = body[inner + 1:inner + 1 + length].rstrip(b"\0").decode("latin-1")
            entry_size = struct.unpack("<I", body[inner + 1 + length:inner + 5 + length])[0]
            entries[section + "/" + name] = body[inner + 5 + length:inner + 5 + length + entry_size]
            inner += 5 + length + entry_size
        at += 36 + size
    return entries


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def swapped_words(data):
    """Bytes swapped in pairs: mednafen keeps the Mega Drive's video memory as words in the
    machine's own order."""
    out = bytearray(data)
    out[0::2], out[1::2] = data[1::2], data[0::2]
    return bytes(out)


def md_colours(cram):
    """The Mega Drive's colour memory as mednafen keeps it (a little-endian word a colour,
    red in bits 6-8, green 3-5, blue 0-2) in the console's own form, 0000 BBB0 GGG0 RRR0
    big-endian."""
    out = bytearray()
    for (value,) in struct.iter_unpack("<H", cram):
        red, green, blue = (value >> 6) & 7, (value >> 3) & 7, value & 7
        out += struct.pack(">H", (blue << 9) | (green << 5) | (red << 1))
    return bytes(out)


def join_memory(tools, folder, case, map_format, tiles, map_data, map_skip, palette, origin=(0, 0),
                width=32, rows=32, layout=None):
    """join over video memory dumped from the emulator: the map from `map_skip`, `width`
    entries a row and `rows` rows, tile number t at byte t x (the tile's size) of `tiles` (--skip and --base both at
    the case's base); the picture is cut from it at `origin`. With `layout` (split's options
    that laid out the map) the map is read as split wrote it, the picture's cells."""
    out = os.path.join(folder, "joined.png")
    size = case.console.tile_bytes(case)
    if layout:
        width, rows = case.cells()
    run([tools.image, "join", "--map-format", map_format, "--width", str(width), "--map-skip", str(map_skip),
         "--count", str(width * rows), "--skip", str(case.base * size), "--base", str(case.base), "--palette",
         palette] + (layout or []) + [case.mode, tiles, map_data, out])
    right, bottom = origin[0] + case.picture.size[0], origin[1] + case.picture.size[1]
    return screens.Image.open(out).convert("RGB").crop(origin + (right, bottom))


def tail(log):
    log.flush()
    log.seek(0)
    return "".join(log.readlines()[-15:])


def video_size(log):
    log.flush()
    log.seek(0)
    text = log.read()
    width = re.search(r"Video width: (\d+)", text)
    height = re.search(r"Video height: (\d+)", text)
    if width and height:
        return int(width.group(1)), int(height.group(1))
    return None, None


def last_frame(movie, width, height):
    """The last whole frame of the movie's data atom: 3 bytes a pixel, row by row."""
    data = read(movie)
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        if size == 0:
            size = len(data) - at
        if kind == b"mdat":
            body = data[at + header:min(at + size, len(data))]
            frame_bytes = width * height * 3
            count = len(body) // frame_bytes
            if count == 0:
                raise Failure("the movie holds no whole frame")
            start = (count - 1) * frame_bytes
            return screens.Image.frombytes("RGB", (width, height), body[start:start + frame_bytes])
        at += size
    raise Failure("the movie holds no frames")
