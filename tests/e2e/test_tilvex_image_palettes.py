"""The palettes tilvex-image takes with --palette and --subpalette, in every form a user
has them: each export's PLTE held against the colours the form gives, and every refusal
with its message, its status and the existing picture kept."""
import os
import unittest

import png_model
import test_tilvex_image as image

RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


def bgr555(*values):
    return b"".join(value.to_bytes(2, "little") for value in values)


def numbered(count):
    """A colour of its own for each index, as RRGGBB lines."""
    return "".join(f"{i:02x}{i >> 8:02x}07\n" for i in range(count)).encode()


class Palettes(image.ImageCase):
    def exported_palette(self, mode, *options, warning=""):
        out, err, code = self.run_image("export", *options, mode, "tiles.bin", "out.png")
        self.assertEqual((code, out), (0, b""))
        self.assertEqual(err.decode().replace("\r\n", "\n"), warning and f"tilvex-image: out.png: warning: {warning}\n")
        return png_model.read(self.read("out.png"))["palette"]

    def test_each_form_gives_the_colours_of_the_picture(self):
        self.write("tiles.bin", bytes(192))  # whole tiles in every format
        files = {
            "list.txt": b"; red, green and blue\n# the first two\n#\n#FF0000 00ff00 ; named\n0000Ff,\n",
            "colours.gpl": b"GIMP Palette\r\nName: Three\r\nColumns: 3\r\n#\r\n255   0   0\tRed\r\n"
                           b"  0 255   0 Green\r\n  0   0 255 Blue\r\n",
            "colours.pal": b"JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n",
            # white twice (bit 15 is not used), red, green, blue, then 16, 1 and 2 of 31
            "colours.bin": bgr555(0x7FFF, 0xFFFF, 0x001F, 0x83E0, 0x7C00, 0x0010, 0x0801),
            "two.txt": numbered(32),
            "twenty.txt": numbered(20),
        }
        for name, data in files.items():
            self.write(name, data)
        grey4 = image.grey(4)
        cases = [
            ("a list with #", "2p", ["--palette", "#ff0000,00FF00"], [RED, GREEN, (170,) * 3, WHITE]),
            ("a list file with comments", "2p", ["-p", "@list.txt"], [RED, GREEN, BLUE, WHITE]),
            ("GIMP", "4p", ["-p", "@colours.gpl"], [RED, GREEN, BLUE] + grey4[3:]),
            ("JASC-PAL", "2p", ["--palette=@colours.pal"], [RED, GREEN, BLUE, WHITE]),
            ("bgr555", "3p", ["-p", "bgr555:colours.bin"],
             [WHITE, WHITE, RED, GREEN, BLUE, (132, 0, 0), (8, 0, 16), (255,) * 3]),
            ("the second sub-palette", "4p", ["-p", "@two.txt", "--subpalette", "1"],
             [(i, 0, 7) for i in range(16, 32)]),
            ("a sub-palette that ends beyond the list", "4p", ["-p", "@twenty.txt", "--subpalette=1"],
             [(i, 0, 7) for i in range(16, 20)] + grey4[4:]),
            ("sub-palette 0 of a list of 32", "2p", ["-p", "@two.txt"], [(i, 0, 7) for i in range(4)]),
        ]
        # white three times: once a picture of it is merged or read by colour, they are one
        warnings = {"bgr555": "the palette lists #ffffff as entries 0, 1 and 7: the picture cannot be read back by "
                              "colour once an editor merges them"}
        for name, mode, options, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.exported_palette(mode, *options, warning=warnings.get(name, "")), expected)

    def test_the_largest_files_are_palettes(self):
        self.write("tiles.bin", bytes(16))
        text = b"#123456\n"
        self.write("64k.txt", text + b";" * (65536 - len(text) - 1) + b"\n")
        self.write("1024.bin", bgr555(*range(1024)))
        self.assertEqual(os.path.getsize(self.path("64k.txt")), 65536)
        self.assertEqual(self.exported_palette("2p", "-p", "@64k.txt")[0], (0x12, 0x34, 0x56))
        self.assertEqual(self.exported_palette("2p", "-p", "bgr555:1024.bin", "--subpalette", "255")[3],
                         (255, 255, 0))  # colour 1023 (0x3ff): red 31, green 31, blue 0

    def test_refusals_name_the_file_and_keep_the_picture(self):
        self.write("tiles.bin", bytes(16))
        os.mkdir(self.path("folder"))
        files = {
            "zero.txt": b"ff0000\n\0",  # not "nul.txt": Windows opens NUL.* as its null device
            "large.txt": b"ff0000\n" + b" " * 65530,  # 65537 bytes
            "bad.txt": b"ff0000\n zz0000\n",
            "comment.txt": b"ff0000 # red\n",
            "empty.txt": b"; nothing\n",
            "bad.gpl": b"GIMP Palette\nName: x\n255 0\n",
            "short.pal": b"JASC-PAL\n0100\n4\n1 2 3\n",
            "odd.bin": b"\0\0\0",
            "large.bin": bytes(2050),
            "four.txt": b"ff0000 ff0000 ff0000 ff0000\n",
        }
        for name, data in files.items():
            self.write(name, data)
        cases = [
            (["-p", "@folder"], 1, "tilvex-image: folder: is a folder, not a palette file"),
            (["-p", "@missing.txt"], 1, "tilvex-image: missing.txt: cannot open the palette"),
            (["-p", "bgr555:missing.bin"], 1, "tilvex-image: missing.bin: cannot open the palette"),
            (["-p", "@zero.txt"], 1, "tilvex-image: zero.txt: holds a NUL byte (at byte 7)"),
            (["-p", "@large.txt"], 1, "tilvex-image: large.txt: is larger than 65536 bytes (64 KiB)"),
            (["-p", "@bad.txt"], 1, "tilvex-image: bad.txt: line 2: 'zz0000' is no colour (RRGGBB or #RRGGBB)"),
            (["-p", "@comment.txt"], 1, "tilvex-image: comment.txt: line 1: '#' is no colour"),
            (["-p", "@empty.txt"], 1, "tilvex-image: empty.txt: holds no colour"),
            (["-p", "@bad.gpl"], 1, "tilvex-image: bad.gpl: line 3: '255 0' is no colour line of a GIMP palette"),
            (["-p", "@short.pal"], 1, "tilvex-image: short.pal: holds 1 colour lines, where line 3 gives 4"),
            (["-p", "bgr555:odd.bin"], 1, "tilvex-image: odd.bin: holds 3 bytes, an odd number"),
            (["-p", "bgr555:large.bin"], 1, "tilvex-image: large.bin: is larger than 2048 bytes (1024 colours)"),
            (["-p", "md:large.bin"], 1,
             "tilvex-image: large.bin: is larger than 2048 bytes (1024 colours), the most an md palette may hold"),
            (["-p", "sms:large.bin"], 1,
             "tilvex-image: large.bin: is larger than 1024 bytes (1024 colours), the most an sms palette may hold"),
            (["-p", "pce:large.bin"], 1,
             "tilvex-image: large.bin: is larger than 2048 bytes (1024 colours), the most a pce palette may hold"),
            (["-p", "12345"], 2, "tilvex-image: --palette: '12345' is no colour (RRGGBB or #RRGGBB)"),
            (["-p", ""], 2, "tilvex-image: --palette: holds no colour"),
            (["-p", "@"], 2, "tilvex-image: --palette: '@' needs the name of a palette file"),
            (["-p", "bgr555:"], 2, "tilvex-image: --palette: 'bgr555:' needs the name of a palette file"),
            (["-p", "@four.txt", "--subpalette", "1"], 2,
             "tilvex-image: --subpalette: the palette holds 4 colours, sub-palettes 0 to 0 of 4 colours; "
             "1 starts beyond its end"),
            (["--subpalette", "1"], 2, "tilvex-image: --subpalette: the grey ramp (no --palette) holds 4 colours"),
            (["--subpalette", "-1"], 2, "tilvex-image: --subpalette: takes a decimal number"),
        ]
        for options, status, reason in cases:
            with self.subTest(options=options):
                self.write("out.png", b"the picture before")
                text = self.fails(["export", *options, "2p", "tiles.bin", "out.png"], status, reason)
                self.assertEqual(text.count("tilvex-image: "), 1, text)
                self.assertEqual("Try 'tilvex-image --help'" in text, status == 2, text)
                self.assertEqual(self.read("out.png"), b"the picture before")


if __name__ == "__main__":
    unittest.main()
