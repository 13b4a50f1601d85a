#!/usr/bin/env python3
"""Runs every test of a GoogleTest program at once, each in a process of its
own, and fails when any of them fails.

For the server program's long scenarios (crowds of a minute, shortage
windows of a minute), which mostly wait on the clock and share nothing but
the machine: one after another they took a quarter of the suite's time.
CTest runs the program as one test, with one other test of the suite beside
it at most, so that the suite does not load the machine under their time
bounds.

Each test runs in a process group of its own, and what a test starts and
leaves behind (a velkron, should the test crash before ending it) becomes the
runner's: it ends with its test, as does the whole group. Stopped (SIGTERM,
SIGINT, SIGHUP) or out of its time, the runner kills every group, waits for
all of it to end and prints every test's output so far. CTest's own time-out
kills the runner and all below it at once, with no time to print anything:
hence the runner's own time, STOP_AFTER seconds, which the test's CMake
definition sets a little short of its TIMEOUT.

    side_by_side.py [--stop-after STOP_AFTER] PROGRAM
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


PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
# What ends the run before its tests have all ended, and how the output says so.
STOPS = {
    signal.SIGTERM: "was stopped by SIGTERM",
    signal.SIGINT: "was stopped by SIGINT",
    signal.SIGHUP: "was stopped by SIGHUP",
    signal.SIGALRM: "ran out of its time",
}


def prctl(option, value):
    if ctypes.CDLL(None, use_errno=True).prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), f"prctl({option})")


def start_case(runner):
    """Runs in a test's process before the program: the runner's blocked
    signals are not the program's, and the test ends when the runner does,
    however it ends."""
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != runner:
        os._exit(1)


class Case:
    def __init__(self, name, process, log):
        self.name = name
        self.process = process
        self.log = log


def end(case, why=None):
    """Kills what is left of the test's group and waits for all of it to end,
    then prints the test's output; its exit code, or None when `why` ended it."""
    group = case.process.pid
    # Until reaped, the test's process holds its group's id, ended or not.
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass
    code = case.process.wait()
    # A member whose parent has ended is the runner's, its subreaper's, and
    # becomes so before that parent has ended: waited for until none is left.
    try:
        while True:
            os.waitpid(-group, 0)
    except ChildProcessError:
        pass
    case.log.seek(0)
    print(f"===== {case.name}: " + (f"exit {code}" if why is None else f"killed: the run {why}"), flush=True)
    sys.stdout.write(case.log.read())
    sys.stdout.flush()
    case.log.close()
    return None if why else code


def main():
    arguments = sys.argv[1:]
    stop_after = 0
    if len(arguments) == 3 and arguments[0] == "--stop-after":
        stop_after = int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 1:
        sys.exit(__doc__)
    program = arguments[0]
    prctl(PR_SET_CHILD_SUBREAPER, 1)
    # Taken by sigwaitinfo alone: a stop arriving at any moment is seen
    # between one test's end and the next.
    waited = set(STOPS) | {signal.SIGCHLD}
    signal.pthread_sigmask(signal.SIG_BLOCK, waited)
    signal.alarm(stop_after)
    names = test_names(program)
    runner = os.getpid()
    waiting = []
    failed = []
    why = None
    with tempfile.TemporaryDirectory() as folder:
        try:
            for i, name in enumerate(names):
                log = open(os.path.join(folder, f"{i}.log"), "w+")
                process = subprocess.Popen([program, f"--gtest_filter={name}"], stdin=subprocess.DEVNULL,
                                           stdout=log, stderr=subprocess.STDOUT, process_group=0,
                                           preexec_fn=lambda: start_case(runner))
                waiting.append(Case(name, process, log))
            while waiting and why is None:
                why = STOPS.get(signal.sigwaitinfo(waited).si_signo)
                for case in [] if why else list(waiting):
                    if os.waitid(os.P_PID, case.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT):
                        waiting.remove(case)
                        if end(case) != 0:
                            failed.append(case.name)
        finally:
            # However the wait ended, nothing a test started is left running.
            if waiting and why is None:
                why = "was ended by an error of the runner"
            for case in waiting:
                os.killpg(case.process.pid, signal.SIGKILL)
            for case in waiting:
                end(case, why)
                failed.append(case.name)
    for name in failed:
        print(f"FAILED: {name}")
    if why:
        print(f"{len(waiting)} of {len(names)} tests had not ended: the run {why}")
    print(f"{len(names) - len(failed)} of {len(names)} tests passed side by side")
    return 1 if failed or why or not names else 0


if __name__ == "__main__":
    sys.exit(main())
