#!/usr/bin/env python3
"""VORREL.IMG booted in QEMU's PC: the boot menu, VRLSCR against QEMU's
keyboard, VRLDBG with keys typed through QMP (VRLGUI is held against the
hosted program in qemu_configurator_test.py). What the screen shows comes
back through QEMU's debug port (0xE9), which the boot system copies the
console to.

Usage: qemu_boot_test.py IMAGE [unittest arguments]
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

IMAGE = None
MACHINES = ("isapc", "pc")
BOOT_LIMIT = 20.0  # seconds for the menu to appear under TCG on a busy machine
RUN_LIMIT = 30.0


class Qemu:
    """One QEMU run of a copy of the disk (IMAGE or source), with QMP and the
    debug port; drive is QEMU's -drive option, {image} standing for the copy."""

    def __init__(self, machine, scripts=None, source=None, drive="file={image},format=raw,if=floppy"):
        self.dir = tempfile.mkdtemp(prefix="vrl-qemu-")
        self.image = os.path.join(self.dir, "DISK.IMG")
        shutil.copyfile(source or IMAGE, self.image)
        for name, text in (scripts or {}).items():
            path = os.path.join(self.dir, name)
            with open(path, "w", newline="\r\n") as f:
                f.write(text)
            subprocess.run(["mcopy", "-i", self.image, path, "::" + name], check=True,
                           env=dict(os.environ, MTOOLS_NO_VFAT="1"))
        self.console = os.path.join(self.dir, "console.txt")
        self.qmp_path = os.path.join(self.dir, "qmp.sock")
        self.process = subprocess.Popen(
            ["qemu-system-i386", "-M", machine, "-accel", "tcg", "-display", "none", "-m", "16",
             "-drive", drive.format(image=self.image), "-boot", "a",
             "-debugcon", f"file:{self.console}", "-qmp", f"unix:{self.qmp_path},server=on,wait=off"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started = time.monotonic()
        deadline = time.monotonic() + 10
        while not os.path.exists(self.qmp_path):
            if time.monotonic() > deadline:
                raise RuntimeError("QEMU did not open its QMP socket")
            time.sleep(0.02)
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.connect(self.qmp_path)
        self.qmp = self.socket.makefile("rw")
        self.qmp.readline()
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.qmp.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.qmp.flush()
        while True:
            reply = json.loads(self.qmp.readline())
            if "return" in reply or "error" in reply:
                return reply

    def text(self):
        try:
            with open(self.console, encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for(self, words, limit=RUN_LIMIT, start=0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            text = self.text()
            if words in text[start:]:
                return text
            time.sleep(0.02)
        raise AssertionError(f"no {words!r} within {limit} s; the console showed:\n{self.text()}")

    def key(self, *qcodes):
        self.command("human-monitor-command", **{"command-line": "sendkey " + "-".join(qcodes)})

    def mouse(self, dx=0, dy=0, button=None, down=False):
        events = []
        if dx or dy:
            events = [{"type": "rel", "data": {"axis": "x", "value": dx}},
                      {"type": "rel", "data": {"axis": "y", "value": dy}}]
        if button:
            events.append({"type": "btn", "data": {"down": down, "button": button}})
        self.command("input-send-event", events=events)

    def move(self, dx, dy):
        """Relative motion that arrives whole: QEMU's PS/2 mouse sends at most
        127 counts an axis a packet and only as many packets as its 16-byte
        queue holds at the event; what is left waits, unsent, for the next
        event, to which it is added. So the motion goes as events of at most
        100 counts an axis, each after the guest has read the one before."""
        while dx or dy:
            step_x, step_y = max(-100, min(100, dx)), max(-100, min(100, dy))
            self.mouse(step_x, step_y)
            dx, dy = dx - step_x, dy - step_y
            time.sleep(0.03)

    def end(self):
        try:
            self.socket.close()
        finally:
            self.process.kill()
            self.process.wait()

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def exit_code(text, start=0):
    marker = "ended: exit code "
    at = text.index(marker, start) + len(marker)
    return int(text[at:text.index(".", at)])


def menu_number(text, program):
    """The menu's number for a program with its tail ("VRLSCR.EXE ECHO.SCR"), None when it is not there."""
    for line in text.splitlines():
        if line.strip().startswith(tuple("123456789")) and program in line:
            return line.strip()[0]
    return None


class BootTest(unittest.TestCase):
    def run_qemu(self, machine, scripts=None):
        q = Qemu(machine, scripts)
        self.addCleanup(q.cleanup)
        self.addCleanup(q.end)
        q.wait_for("Press a number.", BOOT_LIMIT)
        return q

    def pick(self, q, program):
        number = menu_number(q.text(), program)
        if number is None:
            self.fail(f"{program} is not in the menu:\n{q.text()}")
        return number

    def test_menu_lists_the_programs_and_the_scripts(self):
        for machine in MACHINES:
            with self.subTest(machine=machine):
                q = self.run_qemu(machine, {"ECHO.SCR": "> EE\n< EE\n"})
                text = q.text()
                for entry in ("VRLGUI.EXE", "VRLDBG.EXE", "VRLSCR.EXE SAMPLE.SCR", "VRLSCR.EXE ECHO.SCR"):
                    self.assertIn(entry, text)

    def test_script_runner_against_qemus_keyboard(self):
        cases = [
            # name, script, exit code, lines the run must show
            ("ECHO.SCR", "> EE\n< EE\n", 0, ["<- 0xEE"]),
            ("IDENT.SCR", "> F2\n< FA\n< AB\n< 41\n", 0, ["<- 0xFA", "<- 0xAB", "<- 0x41"]),
            ("SILENT.SCR", "> EE\n< EE\n< 55\n", 3, ["Timed out"]),
            ("MANY.SCR", "> EE\n< EE\n" * 64, 0, []),
        ]
        for machine in MACHINES:
            q = self.run_qemu(machine, {name: script for name, script, _, _ in cases})
            for name, script, code, lines in cases:
                with self.subTest(machine=machine, script=name):
                    start = len(q.text())
                    q.key(self.pick(q, "VRLSCR.EXE " + name))
                    text = q.wait_for("Press a key for the menu.", start=start)
                    self.assertEqual(exit_code(text, start), code, text[start:])
                    for line in lines:
                        self.assertIn(line, text[start:])
                    if name == "MANY.SCR":
                        self.assertEqual(text[start:].count("<- 0xEE"), 64)
                    start = len(text)
                    q.key("spc")
                    q.wait_for("Press a number.", start=start)

    def test_scan_monitor_shows_typed_keys_and_ends_at_escapes_release(self):
        for machine in MACHINES:
            with self.subTest(machine=machine):
                q = self.run_qemu(machine)
                start = len(q.text())
                q.key(self.pick(q, "VRLDBG.EXE"))
                q.wait_for("Esc to Quit.", start=start)
                time.sleep(0.3)  # the monitor takes the keyboard after its banner
                q.key("a")
                q.wait_for("Break", start=start)
                q.key("esc")
                text = q.wait_for("Press a key for the menu.", start=start)
                self.assertEqual(exit_code(text, start), 0)
                self.assertIn("0x1E", text[start:])  # a's make
                self.assertIn("0x9E", text[start:])  # a's break
                self.assertIn("0x81", text[start:])  # Escape's release


if __name__ == "__main__":
    IMAGE = sys.argv.pop(1)
    unittest.main()
