#!/usr/bin/env python3
"""The clients through the server's going away and their link's dying, tried as users and an operator would.

The conference server runs in a network namespace of its own, the full
clients "alice" and "bob" and the terminal "term1" (each from a copy of the
program folder, the full clients on X displays of their own) in the run's own
namespace; a veth pair is the link between the two, so that the clients' end
can go down and come back, or lose TCP segments, as a user's network does.
The steps, in order:

- panel-restart: the watchdog panel drevast runs the server; its Set, answered
  with OK, restarts the server: the terminal is back by itself, the full
  clients ask their lost-connection question and are back once it is answered;
- orderly-stop: the server stopped in order (the panel's close, then SIGTERM)
  and started again 3 s, then 70 s later: the full clients close on the
  server's notice that the conference ended, the terminal logs in again;
- dead-link: the clients' end of the link goes down and stays down: the full
  clients ask their question and the terminal drops its connection and tries
  again; once the link is back the terminal is in the conference at once;
- lossy-link: 30 % of the TCP segments on the link dropped for longer than
  the server's and the clients' limits: chat is delivered and nobody is dropped.

    reconnect_scenario.py --dist build/dist

Results are read from outside: the windows of the displays, /proc, the
programs' logs. The run needs a network namespace (root, or a user namespace
where those are allowed) and ends with 77 when it cannot have one; the
lossy-link step needs clang's BPF target and tc, and is skipped without them.
Every process the run starts is ended by its pid, whatever happens.
"""
import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conference_scenario as cs  # noqa: E402
from conference_scenario import StepFailed, log, poll  # noqa: E402

SERVER_ADDRESS, CLIENT_ADDRESS = "10.200.0.1", "10.200.0.2"
CLIENT_LINK, SERVER_LINK = "vclient", "vserver"
CLONE_NEWNET = 0x40000000
IN_OWN_NAMESPACE = "QUILLON_RECONNECT_NETNS"
LOST = "connection to the server lost"
CHAT_RECEIVED = "received chat info"
# How long the server and the clients wait for a sign of life before they give up on each other.
LIMIT_S = 60
# What a user would accept: the terminal back after the server's restart, after the link's return.
BACK_AFTER_RESTART_S, BACK_AFTER_LINK_S, DEAD_LINK_NOTICED_S = 20, 10, 90

libc = ctypes.CDLL(None, use_errno=True)


def run_checked(*argv):
    done = subprocess.run(argv, capture_output=True, text=True)
    if done.returncode != 0:
        raise StepFailed(f"{' '.join(argv)}: {done.stderr.strip()}")
    return done.stdout


class Link:
    """The server's namespace, held by a process of its own, and the veth pair to it."""

    def __init__(self, run):
        run_checked("ip", "link", "set", "lo", "up")
        self.holder = subprocess.Popen(["unshare", "--net", "sleep", "infinity"], preexec_fn=cs.end_with_run)
        run.children.append(self.holder)
        own = os.readlink("/proc/self/ns/net")
        self.ns = f"/proc/{self.holder.pid}/ns/net"
        poll("the server's network namespace", lambda: self._readlink(self.ns) not in ("", own), 10)
        run_checked("ip", "link", "add", CLIENT_LINK, "type", "veth", "peer", "name", SERVER_LINK,
                    "netns", str(self.holder.pid))
        run_checked("ip", "addr", "add", CLIENT_ADDRESS + "/24", "dev", CLIENT_LINK)
        run_checked("ip", "link", "set", CLIENT_LINK, "up")
        self.server_side("ip", "link", "set", "lo", "up")
        self.server_side("ip", "addr", "add", SERVER_ADDRESS + "/24", "dev", SERVER_LINK)
        self.server_side("ip", "link", "set", SERVER_LINK, "up")

    @staticmethod
    def _readlink(path):
        try:
            return os.readlink(path)
        except OSError:
            return ""

    def server_side(self, *argv):
        return run_checked("nsenter", f"--net={self.ns}", *argv)

    def enter(self):
        """In a child before its program runs: killed with the run, on the server's side of the link."""
        cs.end_with_run()
        fd = os.open(self.ns, os.O_RDONLY)
        if libc.setns(fd, CLONE_NEWNET) != 0:
            os._exit(125)
        os.close(fd)

    def set_up(self, up):
        run_checked("ip", "link", "set", CLIENT_LINK, "up" if up else "down")


class Panel(cs.Desk):
    """drevast in the server's folder, on a display of its own; the server it watches is its child."""

    program = "drevast"

    def __init__(self, run, link):
        self.run, self.user, self.link = run, "panel", link
        self.folder = os.path.join(run.root, "server")
        self.display = run.start_display("panel")
        self.proc, self.pid, self.window, self.origin = None, None, None, (0, 0)
        with open(os.path.join(self.folder, "config.INI"), "a") as f:
            f.write("\n[ProcessServer]\ncount=1\nshow=0\nitem0=velkron\n")

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=self.display, ASAN_OPTIONS="detect_leaks=0")
        return env

    def start(self):
        out = open(os.path.join(self.run.root, "panel.out"), "ab")
        self.proc = subprocess.Popen([os.path.join(self.folder, "drevast")], cwd=self.folder, env=self.env(),
                                     stdout=out, stderr=subprocess.STDOUT, start_new_session=True,
                                     preexec_fn=self.link.enter)
        out.close()
        self.run.children.append(self.proc)
        self.pid = self.proc.pid

        def panel_window():
            if self.proc.poll() is not None:
                raise StepFailed(f"drevast ended with {self.proc.returncode} (see panel.out)")
            for w, (x, y, width, height) in self.windows().items():
                if width >= 380 and height >= 400:
                    return w, (x, y)
            return None
        self.window, self.origin = poll("drevast's window", panel_window, 60)


def servers(run):
    """pids of the run's velkron processes."""
    found = []
    for pid in run.our_processes():
        try:
            if os.readlink(f"/proc/{pid}/exe").endswith("/velkron"):
                found.append(pid)
        except OSError:
            pass
    return found


def logins(run):
    return run.server_log().count("Login succesed!")


def scenario(run, link):
    run.server_address = SERVER_ADDRESS
    run.server_setup = link.enter
    devices = cs.device_indices(run.dist)
    # The server's folder, set up as start_server sets it up, first run by the panel.
    run.start_server()
    run.server.kill()
    run.server.wait()
    alice, bob = cs.Desk(run, "alice"), cs.Desk(run, "bob")
    term1 = cs.Terminal(run, "term1", devices)
    desks = (alice, bob)
    run.desks = desks
    panel = Panel(run, link)

    def all_in():
        for d in desks:
            poll(f"{d.user}'s list showing three participants", lambda d=d: d.rows_named() == 3, 60)

    def start_all():
        alice.start()
        bob.start()
        term1.start()
        all_in()

    def terminal_back(old_pid, since, known, what, limit):
        """The terminal's next instance logged in within `limit` seconds of `since`: the server counts
        a login more than the `known` ones, which were counted before the terminal could log in again."""
        pid, _ = poll(f"term1's next instance ({what})", lambda: run.new_instance("pavistra", "term1", old_pid),
                      limit + 10)
        term1.adopt(pid)
        poll(f"term1 logged in again ({what})", lambda: logins(run) > known, limit + 30)
        took = time.monotonic() - since
        log(f"  term1 back {took:.1f} s after {what}")
        if took > limit:
            raise StepFailed(f"term1 logged in again {took:.1f} s after {what}, not within {limit} s")

    def answer_questions(marks, before, what):
        """Each full client shows its lost-connection question, not the end of the conference; OK brings it back."""
        old = {d.user: d.pid for d in desks}
        for d in desks:
            question = d.new_window(before[d.user], f"the lost-connection question on {d.user}'s screen ({what})",
                                    DEAD_LINK_NOTICED_S)
            if LOST not in marks[d.user].since():
                raise StepFailed(f"{d.user}'s log does not say the connection was lost ({what})")
            if not d.alive():
                raise StepFailed(f"{d.user}'s client ended instead of asking ({what})")
            d.xdo("windowfocus", "--sync", question, check=False)
            d.xdo("key", "Return")
        for d in desks:
            pid, _ = poll(f"a new teskor of {d.user}", lambda d=d: run.new_instance("teskor", d.user, old[d.user]),
                          30)
            d.adopt(pid)

    def panel_restart():
        panel.start()
        poll("velkron started by drevast", lambda: servers(run), 60)
        poll("velkron listening", lambda: "Server startup success!" in cs.read_text(
            os.path.join(run.root, "panel.out")), 60)
        start_all()
        first = servers(run)[0]
        marks = {d.user: cs.LogMark(d.log_path()) for d in desks}
        before = {d.user: set(d.windows()) for d in desks}
        old_term, known = term1.pid, logins(run)
        panel.click(328, 175)  # Set, with the password the panel shows
        question = panel.new_window(set(), "drevast's question to restart the server")
        panel.xdo("windowfocus", "--sync", question, check=False)
        panel.xdo("key", "Return")
        poll("the first velkron ended", lambda: first not in servers(run), 10)
        restarted = poll("velkron started again by drevast", lambda: [p for p in servers(run) if p != first], 30)
        since = time.monotonic()
        log(f"  velkron {first} ended, {restarted[0]} started")
        terminal_back(old_term, since, known, "drevast's restart", BACK_AFTER_RESTART_S)
        answer_questions(marks, before, "drevast's restart")
        all_in()
    run.step("panel-restart", panel_restart)

    def stop_in_order(stop, gap):
        old_term, known = term1.pid, logins(run)
        stop()
        stopped = time.monotonic()
        # How long the server stays away is the case itself, not a wait for an event.
        time.sleep(max(0.0, stopped + gap - time.monotonic()))
        run.start_server()
        terminal_back(old_term, time.monotonic(), known, f"velkron's start {gap} s after its stop",
                      BACK_AFTER_RESTART_S)

    def orderly_stop():
        def close_panel():
            # The panel's own close ends the server in order.
            panel.proc.send_signal(signal.SIGTERM)
            panel.proc.wait(30)
            poll("velkron ended by drevast's close", lambda: not servers(run), 15)
            for d in desks:
                poll(f"{d.user}'s client closing on the conference's end", lambda d=d: not d.alive(), 30)
        stop_in_order(close_panel, 3)

        def terminate():
            run.server.terminate()
            run.server.wait(30)
        stop_in_order(terminate, 70)
    run.step("orderly-stop", orderly_stop)

    def dead_link():
        alice.start()
        bob.start()
        all_in()
        marks = {d.user: cs.LogMark(d.log_path()) for d in desks}
        before = {d.user: set(d.windows()) for d in desks}
        old_term = term1.pid
        link.set_up(False)
        down = time.monotonic()
        try:
            for d in desks:
                d.new_window(before[d.user], f"the lost-connection question on {d.user}'s screen",
                             max(1.0, down + DEAD_LINK_NOTICED_S - time.monotonic()))
            log(f"  both questions shown {time.monotonic() - down:.1f} s after the link went down")
            poll("term1 dropping its connection and starting again",
                 lambda: run.new_instance("pavistra", "term1", old_term),
                 max(1.0, down + DEAD_LINK_NOTICED_S - time.monotonic()))
            log(f"  term1 started again {time.monotonic() - down:.1f} s after the link went down")
            # The terminal's next instance keeps trying while the link stays down.
            trying = run.new_instance("pavistra", "term1", old_term)[0]
            time.sleep(3)
            if not os.path.exists(f"/proc/{trying}"):
                raise StepFailed("term1's next instance ended while the link was down")
            known = logins(run)
        finally:
            link.set_up(True)
        terminal_back(old_term, time.monotonic(), known, "the link's return", BACK_AFTER_LINK_S)
        answer_questions(marks, before, "the dead link")
        all_in()
    run.step("dead-link", dead_link)

    def lossy_link():
        program = os.path.join(run.root, "drop_tcp_segments.o")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drop_tcp_segments.bpf.c")
        # The BPF target has no multiarch folder of its own: the kernel headers' asm/ is the machine's.
        multiarch = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True).stdout.strip()
        built = subprocess.run(["clang", "-O2", "-target", "bpf", f"-I/usr/include/{multiarch}", "-c", source,
                                "-o", program], capture_output=True, text=True) if shutil.which("clang") else None
        if not built or built.returncode != 0:
            run.skip("lossy-link", "clang cannot build the BPF filter that drops segments")
            return
        filters = ((run_checked, CLIENT_LINK), (link.server_side, SERVER_LINK))
        try:
            for on, dev in filters:
                on("tc", "qdisc", "add", "dev", dev, "clsact")
                on("tc", "filter", "add", "dev", dev, "egress", "bpf", "direct-action", "obj", program, "sec", "tc")
        except StepFailed as error:
            run.skip("lossy-link", f"the kernel does not take the filter: {error}")
            return
        try:
            run.step("lossy-link", lambda: chat_through_loss(run, alice, bob, term1))
        finally:
            for on, dev in filters:
                on("tc", "qdisc", "del", "dev", dev, "clsact")
    lossy_link()


def tcp_counters():
    """The TCP counters of the clients' namespace (the run's own), by name."""
    lines = [line.split() for line in cs.read_text("/proc/net/snmp").splitlines() if line.startswith("Tcp:")]
    return dict(zip(lines[0][1:], (int(v) for v in lines[1][1:])))


def chat_through_loss(run, alice, bob, term1):
    marks = {d.user: cs.LogMark(d.log_path()) for d in (alice, bob)}
    counted = tcp_counters()
    known = cs.read_text(bob.log_path()).count(CHAT_RECEIVED)
    started, old_term, sent = time.monotonic(), term1.pid, 0
    bottom = cs.WINDOW_H - 39
    alice.view(2)
    # One line every 5 s for longer than either side waits for a sign of life.
    while time.monotonic() - started < LIMIT_S + 15:
        alice.click(460, bottom)
        alice.type(f"line {sent}")
        alice.keys("Return")
        sent += 1
        time.sleep(5)
    poll(f"bob's log showing alice's {sent} chat lines",
         lambda: cs.read_text(bob.log_path()).count(CHAT_RECEIVED) - known >= sent, 60)
    for d in (alice, bob):
        text = marks[d.user].since()
        if LOST in text:
            raise StepFailed(f"{d.user} took the lossy link for a lost connection")
        if "recieved user quit info" in text:
            raise StepFailed(f"{d.user} saw a participant leave on the lossy link")
    if run.new_instance("pavistra", "term1", old_term) or not term1.alive():
        raise StepFailed("term1 dropped its connection on the lossy link")
    now = tcp_counters()
    out, again = (now[k] - counted[k] for k in ("OutSegs", "RetransSegs"))
    # The clients' side sees its own losses, and the server's, as retransmissions.
    if again == 0:
        raise StepFailed("no TCP segment was sent again: the filter dropped nothing")
    log(f"  {sent} chat lines delivered through {time.monotonic() - started:.0f} s of 30 % TCP loss "
        f"({again} of {out} segments the clients sent were sent again)")


def enter_own_namespace():
    """Runs this script again in a network namespace of its own (as root, else in a user namespace too)."""
    unshare = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "--net"]
    if not shutil.which("unshare") or subprocess.run(unshare + ["true"], capture_output=True).returncode != 0:
        return False
    env = dict(os.environ, **{IN_OWN_NAMESPACE: "1"})
    os.execvpe(unshare[0], unshare + [sys.executable, "-B", os.path.abspath(__file__), *sys.argv[1:]], env)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="the program folder (build/dist)")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "ffmpeg", "ip", "nsenter", "unshare"):
        if not shutil.which(tool):
            log(f"skipped: {tool} is missing (scripts/packages.txt lists its package)")
            return 77
    if os.environ.get(IN_OWN_NAMESPACE) != "1":
        if not enter_own_namespace():
            log("skipped: no network namespace can be made here")
            return 77
    args.shots = args.step_shots = None
    args.lang = "en_US.UTF-8"
    run = cs.Run(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        link = Link(run)
        scenario(run, link)
    except StepFailed as failure:
        if not run.results or run.results[-1][1] != "failed":
            log(f"FAILED: {failure}")
            run.tail_outputs()
        return 1
    finally:
        run.cleanup()
    log("scenario done: " + ", ".join(f"{name} {state}" for name, state in run.results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
