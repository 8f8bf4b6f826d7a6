#!/usr/bin/env python3
"""Figures of the bootable disk, printed as rows:

- boot to the menu: wall time from QEMU's start (its own start-up, SeaBIOS,
  the boot sector, VRLBOOT.SYS loaded from the reserved sectors) until the
  menu's last line reaches the debug port; -M isapc and -M pc, TCG;
- the menu's key to VRLGUI's main screen: wall time from the key sent over
  QMP until a screendump equals the hosted program's main frame with the
  pointer at its start (screendumps taken back to back: the figure is the
  time the matching one was asked for, and the time one read takes in mode
  13h is printed beside it); and to the system's "[loaded]" line on the
  debug port, the end of VRLGUI.EXE's load from the disk;
- the system's size on the disk: VRLBOOT.SYS's bytes, the sectors it takes
  of the reserved sectors, and the disk's free space (mtools' mdir);
- memory: what the boot system gives a program at its load (the largest
  free block) and the most its blocks held together from its start-up
  shrink on (the system's "[memory]" line on the debug port), against
  DOSBox's free conventional memory as its own MEM reports it (the block a
  program there is given at its load). The same EXE makes the same 4Ah and
  48h calls under either system, so what a program holds is the boot
  system's figure for both; what differs is what is left around it.

Usage: boot_bench.py IMAGE VRLBOOT.SYS HOSTED_REFERENCE PALETTE [BOOTS]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the import below
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "pc", "boot"))
import qemu_boot_test as boot  # noqa: E402
import qemu_configurator_test as gui  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_NO_VFAT="1")


def spread(values):
    return "{:.3f} / {:.3f} / {:.3f} s".format(min(values), statistics.median(values), max(values))


def row(what, figure):
    print(f"{what:<58} {figure}")


def wait_console(q, words, start=0, limit=20.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        at = q.text().find(words, start)
        if at >= 0:
            return time.monotonic(), at
        time.sleep(0.002)
    raise RuntimeError(f"no {words!r} within {limit} s:\n{q.text()}")


def boot_once(machine, main_frame):
    q = boot.Qemu(machine)
    try:
        menu_at, _ = wait_console(q, "Press a number.")
        key_at = time.monotonic()
        q.key(boot.menu_number(q.text(), "VRLGUI.EXE"))
        path = os.path.join(q.dir, "screen.ppm")
        loaded_at = None
        while time.monotonic() < key_at + 20:
            asked = time.monotonic()
            if loaded_at is None and "[loaded] VRLGUI.EXE" in q.text():
                loaded_at = asked
            if gui.qemu_screen(q, path) == main_frame:
                if loaded_at is None:
                    raise RuntimeError("no [loaded] line before the main screen")
                return menu_at - q.started, loaded_at - key_at, asked - key_at, time.monotonic() - asked
        raise RuntimeError("VRLGUI's main screen did not appear")
    finally:
        q.end()
        q.cleanup()


def memory_lines():
    """Each program run once on -M pc; the system's [memory] lines."""
    q = boot.Qemu("pc", {"SILENT.SCR": "> EE\n< EE\n< 55\n"})
    try:
        wait_console(q, "Press a number.")
        for program in ("VRLSCR.EXE SILENT.SCR", "VRLDBG.EXE", "VRLGUI.EXE"):
            start = len(q.text())
            q.key(boot.menu_number(q.text(), program))
            if program == "VRLDBG.EXE":
                wait_console(q, "Esc to Quit.", start)
                time.sleep(0.3)
                q.key("esc")
            elif program == "VRLGUI.EXE":
                time.sleep(1.5)
                q.move(-1000, -1000)
                q.move(*gui.EXIT)
                gui.click(q)
            wait_console(q, "Press a key for the menu.", start)
            q.key("spc")
            wait_console(q, "Press a number.", start + 1)
        return re.findall(r"\[memory\] (\S+) given (\d+) paragraphs, held at most (\d+)", q.text())
    finally:
        q.end()
        q.cleanup()


def dosbox_free_kb():
    if not shutil.which("dosbox"):
        return None
    d = tempfile.mkdtemp(prefix="vrl-bench-dosbox-")
    try:
        os.mkdir(os.path.join(d, "c"))
        with open(os.path.join(d, "c", "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("mem >MEM.TXT\nexit\n")
        with open(os.path.join(d, "dosbox.conf"), "w") as f:
            f.write(f"[autoexec]\nmount c {d}/c\nc:\nRUN.BAT\nexit\n")
        subprocess.run(["dosbox", "-conf", os.path.join(d, "dosbox.conf"), "-noconsole"], timeout=60,
                       env=dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = open(os.path.join(d, "c", "MEM.TXT"), encoding="latin-1").read()
        return int(re.search(r"(\d+) Kb free conventional memory", text).group(1))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    image, system, reference, palette = sys.argv[1:5]
    boots = int(sys.argv[5]) if len(sys.argv) > 5 else 7
    boot.IMAGE = image
    frames = tempfile.mkdtemp(prefix="vrl-bench-frames-")
    try:
        subprocess.run([reference, frames], check=True, timeout=60)
        main_png = gui.png_rgb(os.path.join(frames, "main.png"))
    finally:
        shutil.rmtree(frames, ignore_errors=True)
    with open(palette, "rb") as f:
        colours = gui.normal(bytes(gui.spread(v) for v in f.read(768)))
    main_frame = gui.with_pointer(main_png, gui.START, colours)

    for machine in boot.MACHINES:
        menus, loads, screens, polls = [], [], [], []
        for _ in range(boots):
            menu, load, screen, poll = boot_once(machine, main_frame)
            menus.append(menu)
            loads.append(load)
            screens.append(screen)
            polls.append(poll)
        row(f"QEMU -M {machine}: start to the menu ({boots} boots)", spread(menus))
        row(f"QEMU -M {machine}: menu key to VRLGUI.EXE loaded", spread(loads))
        row(f"QEMU -M {machine}: menu key to VRLGUI's main screen",
            spread(screens) + f" (a screen read in mode 13h: {1000 * statistics.median(polls):.0f} ms)")
        row(f"QEMU -M {machine}: start to VRLGUI's main screen", spread([a + b for a, b in zip(menus, screens)]))

    with open(image, "rb") as f:
        reserved = int.from_bytes(f.read(16)[14:16], "little")
    size = os.path.getsize(system)
    row("VRLBOOT.SYS", f"{size:,} bytes, {(size + 511) // 512} of {reserved - 1} reserved sectors "
                       f"after the boot sector")
    listing = subprocess.run(["mdir", "-i", image, "::"], capture_output=True, text=True, check=True,
                             env=MTOOLS).stdout
    free = int(re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", ""))
    row("VORREL.IMG free space", f"{free:,} bytes ({reserved * 512:,} bytes reserved)")

    for program, given, held in memory_lines():
        row(f"{program}: given at load / held at most (boot system)",
            f"{int(given) * 16:,} / {int(held) * 16:,} bytes")
    kb = dosbox_free_kb()
    row("DOSBox 0.74 MEM: free conventional memory", "not run (no dosbox)" if kb is None else f"{kb} KB")


if __name__ == "__main__":
    main()
