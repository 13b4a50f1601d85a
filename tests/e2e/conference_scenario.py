#!/usr/bin/env python3
"""A conference tried as a new user would try it.

The conference server and two full clients, "alice" and "bob", run from copies
of the program folder, each client on an X display of its own (two desks), on
the virtual audio device (its playback written to a WAV file) and the
test-pattern camera. The windows are driven with xdotool as a user drives
them; results are read from outside only: pixels of the screens, the WAV
files (through sox), /proc and the server's log.

    conference_scenario.py --dist build/dist [--shots OUT] [--lang en_US.UTF-8]

Steps whose feature is still being built are listed in QUILLON_E2E_PENDING
(comma separated; the default below, empty for none): such a step that fails is
reported as pending and the run goes on; once it passes the run says so. Any
other failing step ends the run at once, naming the step. Every process the
run starts, the restarted clients included, is ended by its pid and the
temporary folder removed, whatever happens.
"""
import argparse
import ctypes
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

# The features these steps need are still being built; take a name off once it lands.
DEFAULT_PENDING = ""

SCREEN_W, SCREEN_H = 1024, 768
CONFERENCE, CONFERENCE_ID = "weekly review", "7"
TONE_HZ = 440  # what the virtual capture device plays
# Layout of the conference window at its 840 x 480 size (no window manager
# changes it): participant rows 25 pixels high from y 78, the audio picture of
# a row at x 145-160, the chat input and colour button in the panel's bottom line.
ROW_TOP, ROW_H = 78, 25
MENU_Y = 43


class StepFailed(Exception):
    pass


def end_with_run():
    """In the child: killed when the run itself is (PR_SET_PDEATHSIG), so that nothing outlives it."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)


def log(text):
    print(text, flush=True)


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def poll(what, test, timeout, interval=0.25):
    """test() until it returns something true; StepFailed naming `what` after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        got = test()
        if got:
            return got
        if time.monotonic() > end:
            raise StepFailed(f"{what} (waited {timeout:.0f} s)")
        time.sleep(interval)


class Screen:
    """One picture of an X display, RGB, for pixel probes."""

    def __init__(self, display, data):
        self.display, self.data = display, data

    def rgb(self, x, y):
        i = (y * SCREEN_W + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def count(self, rect, match):
        x0, y0, x1, y1 = rect
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if match(self.rgb(x, y)))

    def bar_colours(self, rect):
        """Most colour bars of the test pattern seen on one row inside rect."""
        bars = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16),
                (235, 16, 235), (235, 16, 16), (16, 16, 235), (16, 16, 16)]
        x0, y0, x1, y1 = rect
        best = 0
        for y in range(y0, y1, 4):
            row = [self.rgb(x, y) for x in range(x0, x1)]
            seen = sum(1 for bar in bars if any(all(abs(c[k] - bar[k]) < 40 for k in range(3)) for c in row))
            best = max(best, seen)
        return best


def near(colour, tolerance=40):
    return lambda c: all(abs(c[k] - colour[k]) < tolerance for k in range(3))


def dark(c):
    return max(c) < 90


def red(c):
    return c[0] > 170 and c[1] < 100 and c[2] < 100


class Desk:
    """One participant's display, program folder, settings folder and client."""

    def __init__(self, run, user):
        self.run, self.user = run, user
        self.folder = os.path.join(run.root, user)
        self.config = os.path.join(run.root, user + "-settings") + "/"
        self.wav = os.path.join(run.root, user + "-played.wav")
        self.display = run.start_display(user)
        self.proc = None
        self.pid = None
        self.window = None
        run.program_folder(self.folder)
        os.makedirs(self.config)
        with open(os.path.join(self.folder, "Config.ini"), "w") as f:
            f.write(f"[Config]\nServerPort={run.tcp_port}\n")

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANGUAGE")}
        env.update(DISPLAY=self.display, LANG=self.run.lang, QUILLON_CONFIG_HOME=self.config,
                   QUILLON_AUDIO_PLAYBACK_WAV=self.wav, ASAN_OPTIONS="detect_leaks=0")
        return env

    def xdo(self, *args, check=True):
        done = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True)
        if check and done.returncode != 0:
            raise StepFailed(f"xdotool {' '.join(args)} on {self.user}'s screen: {done.stderr.strip()}")
        return done.stdout

    def start(self):
        """Logs in from the command line, the password on descriptor 3 as the restart hands it over."""
        read_end, write_end = os.pipe()
        out = open(os.path.join(self.run.root, f"{self.user}.out"), "ab")
        self.proc = subprocess.Popen(
            [os.path.join(self.folder, "teskor"), "--password-fd", str(read_end), "127.0.0.1", CONFERENCE,
             CONFERENCE_ID, self.user],
            cwd=self.folder, env=self.env(), stdout=out, stderr=subprocess.STDOUT,
            pass_fds=(read_end,), start_new_session=True, preexec_fn=end_with_run)
        out.close()
        os.close(read_end)
        os.write(write_end, self.run.password.encode())
        os.close(write_end)
        self.run.children.append(self.proc)
        self.pid = self.proc.pid
        self.find_window()

    def adopt(self, pid):
        """A client the program started itself (the restart)."""
        self.proc, self.pid = None, pid
        self.find_window()

    def alive(self):
        return os.path.exists(f"/proc/{self.pid}") and self.state() not in ("Z", "X", "")

    def state(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return ""

    def windows(self):
        ids = self.xdo("search", "--onlyvisible", "--pid", str(self.pid), ".", check=False).split()
        result = {}
        for w in ids:
            geo = self.xdo("getwindowgeometry", "--shell", w, check=False)
            fields = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            if "WIDTH" in fields:
                result[w] = tuple(int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        return result

    def find_window(self):
        def main_window():
            if not self.alive():
                raise StepFailed(f"{self.user}'s client ended (see {self.user}.out)")
            for w, (x, y, width, height) in self.windows().items():
                if width >= 800 and height >= 460:
                    return w, (x, y)
            return None
        self.window, self.origin = poll(f"{self.user}'s conference window", main_window, 60)

    def screen(self):
        data = subprocess.run(
            ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", f"{SCREEN_W}x{SCREEN_H}",
             "-i", self.display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            capture_output=True, check=True).stdout
        return Screen(self.display, data)

    def shot(self, name, whole_screen=False):
        if not self.run.shots:
            return
        x, y = self.origin
        size, at = (f"{SCREEN_W}x{SCREEN_H}", self.display) if whole_screen else ("840x480", f"{self.display}+{x},{y}")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i", at,
                        "-frames:v", "1", os.path.join(self.run.shots, name)], check=True)
        log(f"  screenshot {name} ({self.user})")

    def at(self, x, y):
        return str(self.origin[0] + x), str(self.origin[1] + y)

    def click(self, x, y, button=1):
        self.xdo("mousemove", *self.at(x, y))
        self.xdo("click", str(button))

    def focus(self):
        self.xdo("windowfocus", "--sync", self.window, check=False)

    def keys(self, *keys):
        self.focus()
        self.xdo("key", "--delay", "60", *keys)

    def type(self, text):
        self.xdo("type", "--delay", "30", text)

    def menu_buttons(self):
        """Left edges of the menu bar's buttons, found by their pictures (their texts follow the language)."""
        s = self.screen()
        ox, oy = self.origin
        starts, inside = [], False
        for x in range(5, 830):  # inside the window's border
            hit = any(s.rgb(ox + x, oy + y)[2] > 120 and s.rgb(ox + x, oy + y)[0] < 90
                      for y in range(MENU_Y - 6, MENU_Y + 6))
            if hit and not inside and (not starts or x - starts[-1] > 60):
                starts.append(x)
            inside = hit
        return starts

    def open_menu(self, index):
        """The menu of the menu bar's button `index` (0 settings, 1 recording, 2 view)."""
        buttons = poll(f"{self.user}'s menu bar", lambda: (lambda b: b if len(b) >= 3 else None)(self.menu_buttons()), 5)
        self.click(buttons[index] + 40, MENU_Y)
        time.sleep(0.8)

    def view(self, downs):
        """View menu, the item `downs` entries down (1 normal, 2 chat, 3 full screen)."""
        self.open_menu(2)
        self.keys(*(["Down"] * downs), "Return")
        time.sleep(0.8)

    def participant_menu(self, row):
        self.click(60, ROW_TOP + ROW_H * row + 12, button=3)
        time.sleep(0.8)

    def rows_named(self):
        """How many participant rows show a name (dark text pixels in the name column)."""
        s = self.screen()
        ox, oy = self.origin
        return sum(1 for row in range(4)
                   if s.count((ox + 28, oy + ROW_TOP + ROW_H * row + 5, ox + 130, oy + ROW_TOP + ROW_H * row + 20),
                              dark) > 15)

    def row_speaking(self, row):
        s = self.screen()
        ox, oy = self.origin
        y = oy + ROW_TOP + ROW_H * row + 12
        return s.count((ox + 140, y - 8, ox + 165, y + 8), red) > 10


class Run:
    def __init__(self, args):
        self.dist = os.path.abspath(args.dist)
        self.lang = args.lang
        self.shots = os.path.abspath(args.shots) if args.shots else None
        self.pending = {p for p in os.environ.get("QUILLON_E2E_PENDING", DEFAULT_PENDING).split(",") if p}
        self.children = []
        self.displays = []
        self.root = tempfile.mkdtemp(prefix="quillon-e2e-")
        self.tcp_port, self.audio_port = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
        self.server = None
        self.results = []

    # -- setting up ---------------------------------------------------------

    def program_folder(self, folder):
        """The programs and libraries linked (copied where that fails), their data copied, an empty log/."""
        os.makedirs(os.path.join(folder, "log"))
        for name in os.listdir(self.dist):
            src, dst = os.path.join(self.dist, name), os.path.join(folder, name)
            if os.path.isdir(src):
                if name in ("language", "Skins"):
                    shutil.copytree(src, dst)
            elif os.access(src, os.X_OK) or name.endswith(".so"):
                try:
                    os.link(src, dst)
                except OSError:
                    shutil.copy2(src, dst)

    def start_display(self, user):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True, preexec_fn=end_with_run)
        os.close(write_end)
        self.displays.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise StepFailed(f"Xvfb for {user} did not start")
            number += chunk
        os.close(read_end)
        return ":" + number.decode().strip()

    def start_server(self):
        folder = os.path.join(self.root, "server")
        if self.server is None:
            self.program_folder(folder)
            with open(os.path.join(self.dist, "config.INI")) as f:
                shipped = f.read()
            # The shipped settings, on ports nobody else on this machine uses.
            lines = []
            for line in shipped.splitlines():
                if line.startswith("TCPPort="):
                    line = f"TCPPort={self.tcp_port}"
                elif line.startswith("AudioPort="):
                    line = f"AudioPort={self.audio_port}"
                elif line.startswith("Password="):
                    self.password = line.split("=", 1)[1].strip()
                lines.append(line)
            with open(os.path.join(folder, "config.INI"), "w") as f:
                f.write("\n".join(lines) + "\n")
        out = open(os.path.join(self.root, "velkron.out"), "ab")
        self.server = subprocess.Popen(["./velkron"], cwd=folder, stdout=out, stderr=subprocess.STDOUT,
                                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), start_new_session=True,
                                       preexec_fn=end_with_run)
        out.close()
        self.children.append(self.server)

        def listening():
            if self.server.poll() is not None:
                raise StepFailed(f"velkron ended with {self.server.returncode}")
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.tcp_port)) == 0
        poll("velkron listening", listening, 30)

    def server_log(self):
        folder = os.path.join(self.root, "server", "log")
        text = ""
        for name in sorted(os.listdir(folder)):
            if name[:1].isdigit():
                with open(os.path.join(folder, name), errors="replace") as f:
                    text += f.read()
        return text

    # -- ending ---------------------------------------------------------------

    def our_processes(self):
        """Every process running a program of this run's folders (the restarted clients too)."""
        found = []
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    if os.readlink(f"/proc/{pid}/exe").startswith(self.root + "/"):
                        found.append(int(pid))
                except OSError:
                    pass
        return found

    def cleanup(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
        deadline = time.monotonic() + 5
        for child in self.children:
            try:
                child.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        for pid in self.our_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for xvfb in self.displays:
            xvfb.terminate()
            try:
                xvfb.wait(5)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def tail_outputs(self):
        for name in sorted(os.listdir(self.root)):
            if name.endswith(".out"):
                with open(os.path.join(self.root, name), errors="replace") as f:
                    lines = [line for line in f.read().splitlines() if not line.startswith("ALSA lib")][-15:]
                log(f"--- last lines of {name}:\n" + "\n".join(lines))

    # -- steps ----------------------------------------------------------------

    def step(self, name, action):
        log(f"STEP {name}")
        started = time.monotonic()
        try:
            action()
        except StepFailed as failure:
            if name in self.pending:
                log(f"PENDING {name}: {failure} (its feature is still being built)")
                self.results.append((name, "pending"))
                return False
            log(f"FAILED {name}: {failure}")
            self.tail_outputs()
            raise
        except Exception as error:
            log(f"FAILED {name}: {error!r}")
            self.tail_outputs()
            raise StepFailed(name) from error
        if name in self.pending:
            log(f"NOW PASSES {name}: take it off QUILLON_E2E_PENDING")
        log(f"ok {name} ({time.monotonic() - started:.1f} s)")
        self.results.append((name, "ok"))
        return True

    def skip(self, name, why):
        log(f"SKIPPED {name}: {why}")
        self.results.append((name, "skipped"))


def band_rms(wav_path, seconds):
    """RMS of the last `seconds` of a WAV file being written: the whole and around the tone, through sox."""
    if not os.path.exists(wav_path):
        raise StepFailed(f"no {os.path.basename(wav_path)}: the virtual device wrote no playback")
    with open(wav_path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b"RIFF":
        raise StepFailed(f"{wav_path} is no WAV file")
    rate = struct.unpack_from("<I", data, 24)[0]
    # The head's sizes are written when the playback stops; the samples follow the 44-byte head.
    samples = data[44:]
    samples = samples[len(samples) - min(len(samples), rate * 2 * seconds) & ~1:]
    if len(samples) < rate * 2 * seconds // 2:
        raise StepFailed(f"{wav_path} holds {len(samples) / 2 / rate:.1f} s only")
    raw = wav_path + ".raw"
    with open(raw, "wb") as f:
        f.write(samples)

    def rms(*effects):
        done = subprocess.run(["sox", "-t", "raw", "-r", str(rate), "-e", "signed-integer", "-b", "16", "-c", "1",
                               raw, "-n", *effects, "stat"], capture_output=True, text=True)
        for line in done.stderr.splitlines():
            if line.startswith("RMS     amplitude:"):
                return float(line.split(":")[1])
        raise StepFailed(f"sox gave no RMS for {wav_path}: {done.stderr.strip()}")
    # A long filter: the default one is too short for a band this narrow and halves the tone itself.
    return rms(), rms("sinc", "-n", "4096", f"{TONE_HZ - 40}-{TONE_HZ + 40}")


def scenario(run):
    run.start_server()
    alice, bob = Desk(run, "alice"), Desk(run, "bob")
    desks = (alice, bob)

    def login():
        for d in desks:
            d.start()
        for d in desks:
            poll(f"{d.user}'s list showing two participants", lambda d=d: d.rows_named() == 2, 30)
            ox, oy = d.origin
            poll(f"{d.user}'s own test pattern in the first cell",
                 lambda d=d: d.screen().bar_colours((ox + 204, oy + 60, ox + 518, oy + 250)) >= 6, 20)
        logins = run.server_log().count("Login succesed!")
        if logins < 2:
            raise StepFailed(f"velkron's log shows {logins} logins")
    run.step("login", login)

    run.skip("floor-request", "no control of the conference window asks for the floor: its speak buttons "
             "stay hidden and no menu carries the request")

    def floor():
        alice.participant_menu(1)
        alice.shot("participant-menu.png")
        alice.keys("Down", "Return")
        poll("bob speaking in alice's list", lambda: alice.row_speaking(1), 15)
        poll("bob speaking in his own list", lambda: bob.row_speaking(0), 15)
        time.sleep(4)  # some seconds of bob's voice to listen to
        heard_total, heard_tone = band_rms(alice.wav, 3)
        own_total, own_tone = band_rms(bob.wav, 3)
        log(f"  alice's playback: RMS {heard_total:.4f}, around {TONE_HZ} Hz {heard_tone:.4f}; "
            f"bob's: {own_total:.4f}, {own_tone:.4f}")
        if heard_tone < 0.005 or heard_tone < 0.8 * heard_total:
            raise StepFailed(f"alice's playback does not hold bob's {TONE_HZ} Hz")
        if own_tone > 0.002:
            raise StepFailed(f"bob's own playback holds {TONE_HZ} Hz")
    run.step("floor", floor)

    def chat():
        for d in desks:
            d.view(2)
        bottom = 480 - 39
        colour = {}
        for d, line in ((alice, "Hello bob"), (bob, "Hello alice")):
            colour[d.user] = d.screen().rgb(*(int(v) for v in d.at(296, bottom)))
            d.click(460, bottom)
            d.type(line)
            d.keys("Return")
        for d, other in ((alice, bob), (bob, alice)):
            ox, oy = d.origin
            poll(f"{other.user}'s line in {d.user}'s chat",
                 lambda: d.screen().count((ox + 205, oy + 60, ox + 700, oy + 120), near(colour[other.user], 30)) > 20,
                 20)
        alice.shot("chat-view.png")
    run.step("chat", chat)

    def banner():
        before = set(alice.windows())
        alice.keys("F4")
        dialog = poll("the banner settings dialog on alice's screen",
                      lambda: [w for w in alice.windows() if w not in before and w != alice.window], 10)[0]
        alice.shot("banner-settings.png")
        alice.xdo("windowfocus", "--sync", dialog, check=False)
        alice.type("Welcome to the weekly review")
        alice.xdo("key", "Return")
        for d in desks:
            # The strip runs along the bottom of the screen, over the black of an
            # empty display; its left part, as notices show at the bottom right.
            poll(f"the banner on {d.user}'s screen",
                 lambda d=d: d.screen().count((150, SCREEN_H - 60, 700, SCREEN_H), lambda c: max(c) > 40) > 5000, 15)
    run.step("banner", banner)

    def video():
        alice.view(1)
        alice.participant_menu(1)
        alice.keys("Down", "Down", "Return")
        ox, oy = alice.origin
        poll("bob's test pattern in alice's wall",
             lambda: alice.screen().bar_colours((ox + 522, oy + 60, ox + 836, oy + 250)) >= 6, 30)
    run.step("video", video)

    def pictures():
        # The window's other faces with both present: the chat view with the
        # wall as a strip, the menus, the video menu and the camera panel.
        alice.view(2)
        alice.shot("main-window.png")
        alice.view(1)
        alice.open_menu(1)
        alice.shot("menu-record.png")
        alice.keys("Escape")
        alice.open_menu(2)
        alice.shot("menu-view.png")
        alice.keys("Escape")
        alice.click(360, 170, button=3)
        time.sleep(0.8)
        alice.shot("video-menu.png")
        alice.keys("Down", "Down", "Down", "Return")  # camera control
        time.sleep(0.8)
        alice.shot("camera-panel.png")
    run.step("pictures", pictures)

    def restart():
        old = {d.user: d.pid for d in desks}
        before = {d.user: set(d.windows()) for d in desks}
        run.server.kill()
        run.server.wait()
        lost = time.monotonic()
        run.start_server()
        for d in desks:
            question = poll(f"the lost-connection question on {d.user}'s screen",
                            lambda d=d: [w for w in d.windows() if w not in before[d.user]], 20)[0]
            if d is alice:
                d.shot("connection-lost.png")
            d.xdo("windowfocus", "--sync", question, check=False)
            d.xdo("key", "Return")
        for d in desks:
            def new_instance(d=d):
                for pid in run.our_processes():
                    try:
                        with open(f"/proc/{pid}/cmdline", "rb") as f:
                            argv = f.read().split(b"\0")
                    except OSError:
                        continue
                    if pid != old[d.user] and argv[0].endswith(b"/teskor") and d.user.encode() in argv:
                        return pid, argv
                return None
            pid, argv = poll(f"a new client of {d.user}", new_instance, 30)
            if b"--password-fd" not in argv or any(run.password.encode() in a for a in argv):
                raise StepFailed(f"{d.user}'s new client runs as {[a.decode(errors='replace') for a in argv]}")
            if CONFERENCE.encode() not in argv:
                raise StepFailed(f"{d.user}'s new client lost the conference name with its blank")
            d.adopt(pid)
        for d in desks:
            poll(f"{d.user}'s list showing two participants again", lambda d=d: d.rows_named() == 2, 30)
        log(f"  from velkron's restart to both logged in again: {time.monotonic() - lost:.1f} s")
    run.step("restart", restart)

    def running(d):
        # A client that ended where the restart step failed as pending is started again by hand.
        if not d.alive():
            log(f"  {d.user}'s client is not running: started again")
            d.start()
            poll(f"{d.user}'s list showing a participant", lambda: d.rows_named() >= 1, 30)

    def full_screen():
        running(alice)
        alice.view(3)
        alice.shot("full-screen.png", whole_screen=True)
        # With no window manager on the display the window's size is the
        # program's own; what shows the view is the menu bar giving way.
        try:
            poll("alice's menu bar hidden in full screen", lambda: len(alice.menu_buttons()) < 3, 5)
        finally:
            alice.keys("Escape")
        poll("alice's window back from full screen with its menu bar",
             lambda: len(alice.menu_buttons()) >= 3, 5)
    run.step("full-screen", full_screen)

    def exit_confirm():
        running(alice)
        before = set(alice.windows())
        alice.click(840 - 18, 11)  # the caption's close button, there in every view
        popup = poll("the exit confirmation on alice's screen",
                     lambda: [w for w in alice.windows() if w not in before and w != alice.window], 10)[0]
        alice.shot("exit-confirm.png")
        alice.xdo("windowfocus", "--sync", popup, check=False)
        alice.xdo("key", "Return")
        poll("alice's client ending", lambda: not alice.alive(), 20)
        if not os.path.exists(os.path.join(alice.config, "Client.ini")):
            raise StepFailed("alice's settings were not written at exit")
    run.step("exit-confirm", exit_confirm)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="the program folder (build/dist)")
    parser.add_argument("--shots", help="folder the screenshots are written into")
    parser.add_argument("--lang", default="en_US.UTF-8", help="the desktop's locale, which picks the language pack")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "ffmpeg", "sox"):
        if not shutil.which(tool):
            log(f"skipped: {tool} is missing (scripts/packages.txt lists its package)")
            return 77
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    run = Run(args)
    # A stop from outside (Ctrl-C, a test time-out's SIGTERM) still ends everything.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        scenario(run)
    except StepFailed:
        return 1
    finally:
        run.cleanup()
    summary = ", ".join(f"{name} {state}" for name, state in run.results)
    log(f"scenario done: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
