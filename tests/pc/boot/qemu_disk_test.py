#!/usr/bin/env python3
"""The boot system's file system on QEMU's PC: VRLGUI's Exit save stopped
after every one of its sector writes, each stopped disk checked with
fsck.fat -n and read back with mtools; DOS's rules the programs rely on,
through VRLPROBE: a write of no bytes ends the file, a path through a
directory is not found, a disk error asks the program's critical-error
handler and "Fail" fails the call, Ctrl-C calls the program's int 23h (at
a console write or while a console read waits) and the handler's return
decides: iret or carry clear goes on, carry set ends the program.

A stop after N writes: QEMU's blkdebug layer under the floppy takes the
first N writes of the run and fails every one after it, so the disk holds
exactly what a power cut after the Nth write leaves (the system, told by
the BIOS, carries on with a disk that takes nothing more).

Usage: qemu_disk_test.py IMAGE PROBE [unittest arguments]
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # the import below leaves no cache in the source tree
import qemu_boot_test  # noqa: E402
import qemu_configurator_test as gui  # noqa: E402
from qemu_boot_test import Qemu, exit_code  # noqa: E402

PROBE = None
RUNS_AT_ONCE = 3  # QEMU runs of the stopped save side by side, one processor each
MOST_WRITES = 64  # a save that writes more than this is a fault of its own
MTOOLS = dict(os.environ, MTOOLS_NO_VFAT="1")
MENU_SCRIPTS = 5  # the menu's nine numbers: the three programs, SAMPLE.SCR and five more scripts


def fsck(image):
    """fsck.fat -n's exit status and what it found (its first and last lines,
    the version and the summary, left out)."""
    run = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    lines = [line.strip() for line in run.stdout.splitlines()[1:-1] if line.strip()]
    return run.returncode, lines


def read_file(image, name):
    run = subprocess.run(["mtype", "-i", image, "::" + name], capture_output=True, env=MTOOLS)
    return run.stdout if run.returncode == 0 else None


def put_file(image, name, data, directory=None):
    path = image + ".put"
    with open(path, "wb") as f:
        f.write(data)
    if directory:
        subprocess.run(["mmd", "-i", image, "::" + directory], check=True, env=MTOOLS)
    subprocess.run(["mcopy", "-o", "-i", image, path, "::" + name], check=True, env=MTOOLS)
    os.remove(path)


def blkdebug_stop_after(directory, writes):
    """A blkdebug configuration whose states count the writes: state k+1
    after the kth, and every write (reads go on) in state writes+1 fails (EIO)."""
    path = os.path.join(directory, f"stop{writes}.conf")
    with open(path, "w") as f:
        for k in range(1, writes + 1):
            f.write(f'[set-state]\nstate = "{k}"\nevent = "pwritev"\nnew_state = "{k + 1}"\n\n')
        f.write(f'[inject-error]\nstate = "{writes + 1}"\nevent = "pwritev"\niotype = "write"\nerrno = "5"\n')
    return path


class DiskTest(unittest.TestCase):
    pick = qemu_boot_test.BootTest.pick  # the method only: the class here would run its tests too

    def bounce_up_and_exit(self, q):
        """VRLGUI, picked from the menu: the key bounce one up, then Exit, which
        saves. Its exit code and what it printed."""
        start = len(q.text())
        q.key(self.pick(q, "VRLGUI.EXE"))
        time.sleep(1.5)  # the main screen
        gui.bounce_up_and_exit(q)
        text = q.wait_for("Press a key for the menu.", start=start)
        return exit_code(text, start), text[start:]

    def boot(self, source=None, drive="file={image},format=raw,if=floppy", scripts=None):
        q = Qemu("pc", scripts, source=source, drive=drive)
        self.addCleanup(q.cleanup)
        self.addCleanup(q.end)
        q.wait_for("Press a number.", qemu_boot_test.BOOT_LIMIT)
        return q

    def test_a_save_stopped_after_any_write_leaves_a_whole_file_system(self):
        # The old settings: one whole save (bounce 10 -> 11) on a copy of the disk.
        first = self.boot()
        self.assertEqual(self.bounce_up_and_exit(first)[0], 0)
        first.end()
        old = read_file(first.image, "VRLGUI.CFG")
        self.assertIsNotNone(old)
        self.assertEqual(fsck(first.image), (0, []))
        # The whole second save (11 -> 12), each write let through.
        whole = self.boot(source=first.image)
        self.assertEqual(self.bounce_up_and_exit(whole)[0], 0)
        whole.end()
        new = read_file(whole.image, "VRLGUI.CFG")
        self.assertNotEqual(new, old)
        with open(whole.image, "rb") as f:
            saved = f.read()

        # A finding fsck.fat may make between two writes of one change: a FAT
        # sector and a directory sector are two writes, and the FAT has two
        # copies. Anything else (a cross-link, a chain through a free
        # cluster, a size beyond the chain) would be the order's fault.
        between = re.compile(r"FATs differ but appear to be intact\.|Using first FAT\.|"
                             r"Reclaimed \d+ unused clusters? \(\d+ bytes\)\.|Leaving filesystem unchanged\.")
        def stopped_after(writes):
            """The disk after a run whose writes beyond the first `writes`
            failed: fsck's status and findings, what VRLGUI would load (its
            file, or while a stopped save left the old one under the backup
            name, that), where it was, and whether the whole save got through."""
            q = self.boot(source=first.image,
                          drive="file=blkdebug:" + blkdebug_stop_after(first.dir, writes) +
                                ":{image},format=raw,if=floppy")
            self.bounce_up_and_exit(q)
            q.end()
            code, lines = fsck(q.image)
            name = "VRLGUI.CFG"
            held = read_file(q.image, name)
            if held is None:
                name = "VRLGUI.$$B"
                held = read_file(q.image, name)
            with open(q.image, "rb") as f:
                return code, lines, name, held, f.read() == saved

        results = []
        with concurrent.futures.ThreadPoolExecutor(RUNS_AT_ONCE) as pool:
            while not any(result[-1] for result in results) and len(results) <= MOST_WRITES:
                results += pool.map(stopped_after, range(len(results), len(results) + RUNS_AT_ONCE))
        writes = [result[-1] for result in results].index(True)
        findings, backups = {}, []
        for n, (code, lines, name, held, _) in enumerate(results[:writes + 1]):
            with self.subTest(stopped_after=n):
                for line in lines:
                    self.assertRegex(line, between)
                self.assertIn(held, (old, new))
                if code != 0:
                    findings[n] = lines
                if name != "VRLGUI.CFG":
                    backups.append(n)
        self.assertEqual(fsck(whole.image), (0, []))
        print(f"\nthe save wrote {writes} sectors; stopped after {sorted(findings)} writes, fsck.fat -n "
              f"found {findings}; after {backups} only the backup held the settings", file=sys.stderr)

    def probe_disk(self):
        """A copy of the disk with VRLPROBE in VRLSCR's place, X.TXT in the
        root and SUB\\X.TXT in a directory."""
        directory = tempfile.mkdtemp(prefix="vrl-probe-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        image = os.path.join(directory, "PROBE.IMG")
        shutil.copyfile(qemu_boot_test.IMAGE, image)
        with open(PROBE, "rb") as f:
            put_file(image, "VRLSCR.EXE", f.read())
        put_file(image, "X.TXT", b"root\r\n")
        put_file(image, "SUB/X.TXT", b"in SUB\r\n", directory="SUB")
        return image

    def run_check(self, q, check):
        """The probe's check from the menu: its exit code and what it printed."""
        start = len(q.text())
        q.key(self.pick(q, f"VRLSCR.EXE {check}.SCR"))
        text = q.wait_for("Press a key for the menu.", start=start)
        q.key("spc")
        q.wait_for("Press a number.", start=len(text))
        return exit_code(text, start), text[start:]

    def test_a_write_of_no_bytes_ends_the_file_and_paths_through_directories_are_not_found(self):
        image = self.probe_disk()
        q = self.boot(source=image, scripts={"TRUNCATE.SCR": "", "PATHS.SCR": ""})
        for check in ("TRUNCATE", "PATHS"):
            with self.subTest(check=check):
                code, text = self.run_check(q, check)
                self.assertNotIn("bad ", text)
                self.assertEqual(code, 0, text)
        q.end()
        self.assertEqual(fsck(q.image), (0, []))  # the cut clusters are free again
        self.assertEqual(read_file(q.image, "CUT.TXT"), b"cut here")
        self.assertEqual(read_file(q.image, "EMPTY.TXT"), b"")
        long = read_file(q.image, "LONG.TXT")
        self.assertEqual((len(long), long[:5]), (1500, b"start"))
        self.assertEqual(read_file(q.image, "X.TXT"), b"root\r\n")
        self.assertEqual(read_file(q.image, "SUB/X.TXT"), b"in SUB\r\n")
        self.assertIsNone(read_file(q.image, "Y.TXT"))

    def test_a_disk_error_asks_the_programs_critical_error_handler_and_fail_fails_the_call(self):
        image = self.probe_disk()
        q = self.boot(source=image, scripts={"CRITICAL.SCR": ""})
        q.end()  # the script on the disk; now the same disk write-protected
        q = self.boot(source=q.image, drive="file={image},format=raw,if=floppy,readonly=on")
        code, text = self.run_check(q, "CRITICAL")
        self.assertNotIn("bad ", text)
        self.assertEqual(code, 0, text)
        # VRLGUI's Exit on that disk: its save fails, and it says so.
        code, text = self.bounce_up_and_exit(q)
        self.assertIn("Unable to save VRLGUI.CFG.", text)
        self.assertEqual(code, 2, text)

    def test_ctrl_c_calls_the_programs_int_23h_and_its_return_decides(self):
        # check, keys before the Ctrl-C, keys after it, exit code, lines the
        # run must show, and must not show. RDBREAK and RDIRET wait in a
        # console read (handle 0), the others write to the console; a handler
        # returning with carry set ends the program inside the call, before the
        # probe notes the handler's return.
        went_on = ["ok the handler was called once", "ok the program went on after its handler returned"]
        cases = [
            ("BREAK", [], [], 255, [], []),
            ("RDBREAK", ["x"], [], 255, ["x^C"], ["the read returned"]),
            ("RDIRET", ["x"], ["a", "b", "ret"], 0,
             ["x^C", "the read returned [ab<>]", "ok the handler was called once"], []),
            ("BRKIRET", [], [], 0, went_on, []),
            ("BRKRETF", [], [], 0, went_on, []),
            ("BRKSTC", [], [], 0, [], ["the handler was called once"]),
            ("BRKSTC2", [], [], 0, [], ["the handler was called once"]),
        ]
        image, q = self.probe_disk(), None
        for at, (check, *case) in enumerate(cases):
            if q is None or at % MENU_SCRIPTS == 0:  # a boot for each menu's worth of checks
                first = at - at % MENU_SCRIPTS
                q = self.boot(source=image,
                              scripts={name + ".SCR": "" for name, *_ in cases[first:first + MENU_SCRIPTS]})
            with self.subTest(check=check):
                self.break_check(q, check, *case)
                continue
            q = None  # the failed check may have left its program running: a new boot for the next

    def break_check(self, q, check, before, after, code, shown, not_shown):
        start = len(q.text())
        q.key(self.pick(q, f"VRLSCR.EXE {check}.SCR"))
        q.wait_for("waiting for Ctrl-C", start=start)
        time.sleep(0.2)  # the probe at its console call
        for key in before + [("ctrl", "c")] + after:
            q.key(*key) if isinstance(key, tuple) else q.key(key)
            time.sleep(0.1)
        try:
            text = q.wait_for("Press a key for the menu.", 5.0, start=start)
        except AssertionError:
            q.key("ret")  # a read that took the Ctrl-C as a character ends at Enter
            text = q.wait_for("Press a key for the menu.", 15.0, start=start)
        ran = text[start:text.index("Press a key for the menu.", start)]
        self.assertNotIn("bad ", ran)
        self.assertEqual(exit_code(text, start), code, ran)
        for line in shown:
            self.assertIn(line, ran)
        for line in not_shown:
            self.assertNotIn(line, ran)
        q.key("spc")
        q.wait_for("Press a number.", start=len(text))


if __name__ == "__main__":
    qemu_boot_test.IMAGE = sys.argv.pop(1)
    PROBE = sys.argv.pop(1)
    unittest.main()
