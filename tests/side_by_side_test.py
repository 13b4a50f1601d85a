#!/usr/bin/env python3
"""tests/support/side_by_side.py over a stand-in test program whose tests
each start a child, as the server program's tests start velkron: one passes,
one is killed with its child still running, one hangs. A test's child ends
with its test; stopped by SIGTERM or out of its time, the runner prints all
that every test wrote, and nothing a test started outlives the runner."""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "support", "side_by_side.py")
PR_SET_CHILD_SUBREAPER = 36

# Each line goes to the test's output, then to the journal: all the journal
# holds was in the output the runner had.
PROGRAM = """#!{python}
import os, signal, subprocess, sys, time
folder = os.path.dirname(os.path.abspath(__file__))
if sys.argv[1] == "--gtest_list_tests":
    print("Stand.\\n  Passes\\n  Crashes\\n  Hangs")
    sys.exit(0)
name = sys.argv[1].split(".", 1)[1]


def say(line):
    print(line, flush=True)
    with open(os.path.join(folder, "journal"), "a") as journal:
        journal.write(line + "\\n")


say(name + " begins")
if name == "Passes":
    sys.exit(0)
child = subprocess.Popen(["sleep", "1000"])
say(name + " started " + str(child.pid))
open(os.path.join(folder, name + ".started"), "w").close()
if name == "Crashes":
    os.kill(os.getpid(), signal.SIGKILL)
time.sleep(1000)
"""


def left_running():
    """This process's children that have not ended: as the subreaper of the
    runner's tree, what the runner leaves running comes to it."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0]:
            pass
    except ChildProcessError:
        pass
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == os.getpid() and fields[0] != "Z":
            found.append(int(entry))
    return found


def running(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


class SideBySideTest(unittest.TestCase):
    def setUp(self):
        if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            self.skipTest("no subreaper here")
        self.folder = tempfile.TemporaryDirectory()
        self.program = os.path.join(self.folder.name, "program")
        with open(self.program, "w") as f:
            f.write(PROGRAM.format(python=sys.executable))
        os.chmod(self.program, 0o755)
        self.runner = None

    def tearDown(self):
        # A check that failed leaves nothing running either.
        if self.runner:
            self.runner.kill()
            self.runner.wait()
            self.runner.stdout.close()
        for pid in left_running():
            os.kill(pid, signal.SIGKILL)
        left_running()
        self.folder.cleanup()

    def start(self, *options):
        self.runner = subprocess.Popen([sys.executable, "-B", RUNNER, *options, self.program],
                                       stdout=subprocess.PIPE, text=True)

    def assert_ended_with_all_written(self, out, why):
        self.assertEqual(self.runner.wait(), 1, out)
        for name in ("Passes", "Crashes"):
            self.assertIn(f"===== Stand.{name}: ", out)
        self.assertIn(f"===== Stand.Hangs: killed: the run {why}\n", out)
        journal = os.path.join(self.folder.name, "journal")
        # None when the time ran out before any test began.
        if os.path.exists(journal):
            with open(journal) as lines:
                for line in lines:
                    self.assertIn(line, out)
        self.assertEqual(left_running(), [], out)

    def test_stopped_it_prints_every_output_and_leaves_nothing_running(self):
        self.start()
        out = ""
        # Printed once the test and all it started have ended.
        for line in self.runner.stdout:
            out += line
            if line.startswith("Crashes started "):
                break
        self.assertIn("===== Stand.Crashes: exit -9\n", out)
        self.assertFalse(running(int(line.split()[-1])), "the killed test's child outlived it")
        # The hanging test has started its child.
        while not os.path.exists(os.path.join(self.folder.name, "Hangs.started")):
            self.assertIsNone(self.runner.poll(), out)
            time.sleep(0.05)
        self.runner.send_signal(signal.SIGTERM)
        out += self.runner.stdout.read()
        self.assert_ended_with_all_written(out, "was stopped by SIGTERM")

    def test_out_of_its_time_it_prints_every_output_and_leaves_nothing_running(self):
        self.start("--stop-after", "2")
        out = self.runner.stdout.read()
        self.assert_ended_with_all_written(out, "ran out of its time")


if __name__ == "__main__":
    unittest.main()
