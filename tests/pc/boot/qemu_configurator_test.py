#!/usr/bin/env python3
"""VRLGUI on the booted disk in QEMU's PC, held against the hosted program.

hosted_reference plays the same user on the hosted build (virtual time, a
keyboard that never echoes) and writes its frames and its VRLGUI.CFG. Here
the disk boots in QEMU; the mouse (QMP's relative motion, through SeaBIOS's
int 15h C2xx and the boot system's int 33h) clicks cell 5, F1 is pressed at
the prompt through QMP and assigned, Program runs against QEMU's keyboard
(which answers FA or FE, never the unit's echo) into the time-out dialog,
OK, the key bounce one up, Exit. At each step QEMU's screen must equal the
hosted frame pixel for pixel, with the boot system's pointer drawn in at the
place the mouse was sent to; after Exit, mtools reads back the settings
file, which must equal the hosted program's byte for byte.

QEMU's screendump shows mode 13h as 640 x 400, each picture pixel a 2 x 2
block. Its DAC spreads a 6-bit component v to 8 bits as v << 2 | (v & 1) * 3,
the hosted picture as v << 2 | v >> 4: both keep v in their top six bits, so
both are compared as v spread by the hosted rule.

Usage: qemu_configurator_test.py IMAGE HOSTED_REFERENCE PALETTE [unittest arguments]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the import below
import qemu_boot_test as boot  # noqa: E402

WIDTH, HEIGHT = 320, 200
REFERENCE = None
PALETTE = None
SHOW_LIMIT = 10.0  # seconds for a screen to appear after the click that asks for it

# The boot system's pointer (pc/boot/mouse.cpp): 'X' colour 0, 'W' colour 15,
# its hot spot the top left corner.
ARROW = ("X.......", "XX......", "XWX.....", "XWWX....", "XWWWX...", "XWWWWX..",
         "XWWWWWX.", "XWWWWWWX", "XWWXXXXX", "XWX.....", "XX......")

# The places the test clicks, in picture pixels (as hosted_reference clicks).
CELL5 = (21 + 35 * 4 + 16, 30 + 5)
PROGRAM = (200, 178)
OK = (158, 95)
BOUNCE_UP = (184, 148)
EXIT = (272, 177)
START = (160, 100)  # where int 33h's reset puts the pointer


def spread(v):
    return (v << 2) | (v >> 4)


NORMAL = bytes(spread(c >> 2) for c in range(256))


def normal(rgb):
    """8-bit components of either rule, as the hosted rule spreads them."""
    return bytes(rgb).translate(NORMAL)


def png_rgb(path):
    """An 8-bit RGB PNG without filters or interlace (as host/png writes)."""
    data = open(path, "rb").read()
    pos, idat, size = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
            if body[8:13] != bytes([8, 2, 0, 0, 0]):
                raise ValueError(f"{path}: not an 8-bit RGB PNG without interlace")
        elif kind == b"IDAT":
            idat += body
    if size != (WIDTH, HEIGHT):
        raise ValueError(f"{path}: {size}, not {WIDTH} x {HEIGHT}")
    raw, stride, rows = zlib.decompress(idat), WIDTH * 3 + 1, []
    for y in range(HEIGHT):
        row = raw[y * stride:(y + 1) * stride]
        if row[0] != 0:
            raise ValueError(f"{path}: row {y} uses filter {row[0]}")
        rows.append(row[1:])
    return normal(b"".join(rows))


def qemu_screen(q, path):
    """QEMU's screen now, as 320 x 200 RGB; None when it is not mode 13h's
    640 x 400 with every 2 x 2 block of one colour."""
    reply = q.command("screendump", filename=path)
    if "error" in reply:
        raise AssertionError(f"screendump: {reply}")
    data = open(path, "rb").read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    if magic != b"P6" or size != b"640 400" or depth != b"255":
        return None
    out, stride = bytearray(), 640 * 3
    for y in range(HEIGHT):
        top = pixels[2 * y * stride:(2 * y + 1) * stride]
        if pixels[(2 * y + 1) * stride:(2 * y + 2) * stride] != top:
            return None
        row = b"".join(top[i:i + 3] for i in range(0, stride, 6))
        if row != b"".join(top[i + 3:i + 6] for i in range(0, stride, 6)):
            return None
        out += row
    return normal(bytes(out))


def with_pointer(picture, at, palette):
    """picture with the boot system's arrow drawn with its hot spot at."""
    out = bytearray(picture)
    colour = {"X": palette[0:3], "W": palette[45:48]}
    for r, line in enumerate(ARROW):
        for c, mark in enumerate(line):
            x, y = at[0] + c, at[1] + r
            if mark != "." and x < WIDTH and y < HEIGHT:
                out[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] = colour[mark]
    return bytes(out)


def differences(a, b):
    """The box around the pixels that differ, as text; '' when none do."""
    xs, ys = [], []
    for i in range(0, len(a), 3):
        if a[i:i + 3] != b[i:i + 3]:
            xs.append(i // 3 % WIDTH)
            ys.append(i // 3 // WIDTH)
    if not xs:
        return ""
    return f"{len(xs)} pixels differ within x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}"


def click(q):
    """A left click where the pointer is."""
    q.mouse(button="left", down=True)
    time.sleep(0.15)
    q.mouse(button="left", down=False)


def move(q, at, now):
    """The pointer from now to at, in steps QEMU's mouse sends as they are."""
    q.move(at[0] - now[0], at[1] - now[1])
    return at


def bounce_up_and_exit(q):
    """On VRLGUI's main screen: the key bounce one up, then Exit, which saves
    (the last clicks of the test below, without its screens)."""
    q.move(-1000, -1000)  # past the top left corner: the pointer stops at 0, 0
    at = (0, 0)
    for place in (BOUNCE_UP, EXIT):
        at = move(q, place, at)
        time.sleep(0.3)
        click(q)
        time.sleep(0.5)  # the click's answer drawn before the pointer goes on


class ConfiguratorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vrl-qemu-gui-")
        subprocess.run([REFERENCE, cls.dir], check=True, timeout=60)
        cls.frames = {name: png_rgb(os.path.join(cls.dir, name + ".png"))
                      for name in ("main", "prompt", "cell5", "timeout", "bounce11")}
        with open(os.path.join(cls.dir, "VRLGUI.CFG"), "rb") as f:
            cls.saved = f.read()
        with open(PALETTE, "rb") as f:
            cls.palette = normal(bytes(spread(v) for v in f.read(768)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def show(self, q, frame, pointer, what):
        """Waits until QEMU's screen is the hosted frame with the pointer at pointer."""
        want = with_pointer(self.frames[frame], pointer, self.palette)
        path = os.path.join(q.dir, "screen.ppm")
        deadline, got = time.monotonic() + SHOW_LIMIT, None
        while time.monotonic() < deadline:
            got = qemu_screen(q, path)
            if got == want:
                return
            time.sleep(0.05)
        why = "not mode 13h" if got is None else (differences(got, want) + "; against the frame alone: " +
                                                  differences(got, self.frames[frame]))
        self.fail(f"{what}: QEMU's screen is not the hosted {frame}.png with the pointer at {pointer}: {why}")

    def test_screens_and_settings_equal_the_hosted_programs(self):
        for machine in boot.MACHINES:
            with self.subTest(machine=machine):
                self.run_on(machine)

    def run_on(self, machine):
        q = boot.Qemu(machine)
        self.addCleanup(q.cleanup)
        self.addCleanup(q.end)
        q.wait_for("Press a number.", boot.BOOT_LIMIT)
        start = len(q.text())
        number = boot.menu_number(q.text(), "VRLGUI.EXE")
        self.assertIsNotNone(number, q.text())
        q.key(number)
        self.show(q, "main", START, "the main screen")
        # To the top left corner, past the edge: the pointer stops at 0, 0.
        q.move(-1000, -1000)
        self.show(q, "main", (0, 0), "the pointer sent past the corner")
        at = move(q, CELL5, (0, 0))
        self.show(q, "main", at, "the pointer over cell 5")
        click(q)
        self.show(q, "prompt", at, "the prompt for cell 5's key")
        time.sleep(0.1)  # the prompt is drawn before the program takes the keyboard
        q.key("f1")
        self.show(q, "cell5", at, "F1 assigned to cell 5")
        at = move(q, PROGRAM, at)
        click(q)
        self.show(q, "timeout", at, "Program against QEMU's keyboard")
        at = move(q, OK, at)
        click(q)
        self.show(q, "cell5", at, "OK on the time-out dialog")
        at = move(q, BOUNCE_UP, at)
        click(q)
        self.show(q, "bounce11", at, "the key bounce one up")
        at = move(q, EXIT, at)
        click(q)
        text = q.wait_for("Press a key for the menu.", start=start)
        self.assertEqual(boot.exit_code(text, start), 0)
        q.end()
        saved = subprocess.run(["mtype", "-i", q.image, "::VRLGUI.CFG"], capture_output=True, check=True,
                               env=dict(os.environ, MTOOLS_NO_VFAT="1")).stdout
        self.assertEqual(saved, self.saved)


if __name__ == "__main__":
    boot.IMAGE = sys.argv.pop(1)
    REFERENCE = sys.argv.pop(1)
    PALETTE = sys.argv.pop(1)
    unittest.main()
