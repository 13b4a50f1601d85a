#!/usr/bin/env python3
"""Runs every test of a GoogleTest program at once, each in a process of its
own, and fails when any of them fails.

For the server program's long scenarios (crowds of a minute, shortage
windows of a minute), which mostly wait on the clock and share nothing but
the machine: one after another they took a quarter of the suite's time.
CTest runs the program as one test, with one other test of the suite beside
it at most, so that the suite does not load the machine under their time
bounds.

    side_by_side.py PROGRAM
"""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile


def test_names(program):
    """The full names of the program's tests, as --gtest_filter takes them."""
    listing = subprocess.run([program, "--gtest_list_tests"], check=True,
                             capture_output=True, text=True).stdout
    names = []
    suite = None
    for line in listing.splitlines():
        # Parameterised tests carry their parameter after a '#'.
        text = line.split("#", 1)[0].rstrip()
        if not text or text.startswith("Running main()"):
            continue
        if line.startswith(" "):
            names.append(suite + text.strip())
        else:
            suite = text
    return names


def end_with_parent():
    """Has the calling child killed when this script ends, however it ends."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    names = test_names(program)
    runs = []

    def stop(*_):
        for _, process, _ in runs:
            if process.poll() is None:
                process.kill()
        sys.exit(1)

    signal.signal(signal.SIGTERM, stop)
    with tempfile.TemporaryDirectory() as folder:
        for i, name in enumerate(names):
            out = open(os.path.join(folder, f"{i}.log"), "w+")
            process = subprocess.Popen([program, f"--gtest_filter={name}"], stdout=out,
                                       stderr=subprocess.STDOUT,
                                       preexec_fn=end_with_parent)
            runs.append((name, process, out))
        failed = []
        for name, process, out in runs:
            code = process.wait()
            out.seek(0)
            print(f"===== {name}: exit {code}", flush=True)
            sys.stdout.write(out.read())
            out.close()
            if code != 0:
                failed.append(name)
    for name in failed:
        print(f"FAILED: {name}")
    print(f"{len(names) - len(failed)} of {len(names)} tests passed side by side")
    return 1 if failed or not names else 0


if __name__ == "__main__":
    sys.exit(main())
