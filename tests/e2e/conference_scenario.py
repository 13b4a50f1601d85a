#!/usr/bin/env python3
"""A conference tried as new users would try it.

The conference server, two full clients, "alice" and "bob", and the terminal
"term1" run from copies of the program folder, each participant on an X
display of its own (three desks), on the virtual audio device (its playback
written to a WAV file) and the test-pattern camera; the terminal's camera is a
Pelco-D camera on COM1, the slave of a pseudo-terminal pair whose master the
run reads. The windows are driven with xdotool as a user drives them; results
are read from outside only: pixels of the screens, the pty master, the WAV
files (through sox), settings files after exit, recordings, /proc and the logs.

    conference_scenario.py --dist build/dist [--shots OUT] [--step-shots OUT]
                           [--lang en_US.UTF-8]

--shots keeps pictures of alice's window and its menus and panels, --step-shots
one picture of each numbered step (01-lists.png ... 10-exit-confirm.png).

Steps whose feature is still being built are listed in QUILLON_E2E_PENDING
(comma separated; the default below, empty for none): such a step that fails is
reported as pending and the run goes on; once it passes the run says so. Any
other failing step ends the run at once, naming the step. Every process the
run starts, the restarted clients included, is ended by its pid and the
temporary folder removed, whatever happens.
"""
import argparse
import ctypes
import datetime
import os
import re
import shutil
import signal
import socket
import stat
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
# a row at x 145-160 and its video picture right of it, the chat input and
# colour button in the panel's bottom line.
WINDOW_W, WINDOW_H = 840, 480
ROW_TOP, ROW_H = 78, 25
MENU_Y = 43
# The 2 x 2 wall of the normal view: the cells' pictures, left to right and top
# to bottom, as the video area places them in the window.
WALL_CELLS = ((204, 60, 518, 250), (522, 60, 836, 250), (204, 272, 518, 462), (522, 272, 836, 462))
# Pelco-D frames for camera address 1 (sync, address, two commands, pan and
# tilt speed, checksum).
PELCO_LEFT = bytes.fromhex("FF 01 00 04 20 00 25")
PELCO_RIGHT = bytes.fromhex("FF 01 00 02 20 00 23")
PELCO_STOP = bytes.fromhex("FF 01 00 00 00 00 01")
# The terminal's video starts at this bit rate; the remote settings' slider
# moves in steps of 10 kbit/s, twelve of them reach 384.
TERM_BIT_RATE, TERM_BIT_RATE_STEPS, WANTED_BIT_RATE, WANTED_FRAME_RATE = 264, 12, 384, 10
TERM_SETTINGS_SECTION = "SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config"
# The camera panel under a cell: its left arrow, from the cell's left edge.
CAMERA_LEFT_X = 27
# The remote settings dialog, from its top-left corner: the first list of a
# page (the audio capture device, the camera), the nav list's video item, the
# video page's frame rate list and the OK button.
REMOTE_FIRST_LIST = (290, 97, 470, 115)
REMOTE_VIDEO_PAGE = (50, 75)
REMOTE_FRAME_RATE = (273, 220)
REMOTE_OK = (435, 421)
# The recording format: its magic, the stream of layout records and the layout
# op that puts a video on the wall.
VCR_MAGIC, VCR_STREAM_COMMAND, VCR_CMD_ADDVIDEO = b"OBMR", 4, 1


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


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class LogMark:
    """A log as it stood at one moment: the file that went by its name, held open, and its length then.

    A client that starts again beside its predecessor appends to the log the
    predecessor still holds; one that starts once the predecessor let go of it
    moves the log to ".bak" and begins a new one under the name. Holding the
    marked file finds its rest whatever name it goes by now.
    """

    def __init__(self, path):
        self.path = path
        try:
            self.file = open(path, "rb")
            self.file.seek(0, os.SEEK_END)
        except FileNotFoundError:
            self.file = None

    def since(self):
        """What was logged after the mark: the rest of the marked file, then a newer file under its name."""
        text = b""
        marked = None
        if self.file:
            with self.file:
                text = self.file.read()
                marked = os.fstat(self.file.fileno())
        try:
            with open(self.path, "rb") as f:
                named = os.fstat(f.fileno())
                if not marked or (named.st_dev, named.st_ino) != (marked.st_dev, marked.st_ino):
                    text += f.read()
        except FileNotFoundError:
            pass
        return text.decode(errors="replace")


def device_indices(dist):
    """The virtual capture and playback devices' and the test-pattern camera's places in the
    device lists of this machine, as the terminal's settings number them (the device
    libraries' own lists, read in a helper process: a sanitizer build needs its runtime first)."""
    code = (
        "import ctypes, sys\n"
        "audio = ctypes.CDLL(sys.argv[1] + '/libAudio.so')\n"
        "video = ctypes.CDLL(sys.argv[1] + '/libvideo.so')\n"
        "audio.Audio_Init(1, 16000)\n"
        "def names(count, name):\n"
        "    out = []\n"
        "    for i in range(count()):\n"
        "        b = ctypes.create_string_buffer(260)\n"
        "        name(i, b, 260)\n"
        "        out.append(b.value.decode(errors='replace'))\n"
        "    return out\n"
        "print(names(audio.Audio_GetCapDevicesCount, audio.Audio_GetCapDeviceName).index('Virtual Capture'))\n"
        "print(names(audio.Audio_GetPlayDevicesCount, audio.Audio_GetPlayDeviceName).index('Virtual Playback'))\n"
        "print(names(video.VIDEO_CapDS_GetDevicesCount, video.VIDEO_CapDS_GetDeviceName)"
        ".index('Quillon Test Pattern'))\n"
        "audio.Audio_Release()\n")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    linked = subprocess.run(["ldd", os.path.join(dist, "libAudio.so")], capture_output=True, text=True).stdout
    runtime = re.search(r"libasan\.so\S* => (\S+)", linked)
    if runtime:
        env["LD_PRELOAD"] = runtime.group(1)
    done = subprocess.run([sys.executable, "-c", code, dist], capture_output=True, text=True, env=env, timeout=60)
    found = done.stdout.split()
    if done.returncode != 0 or len(found) != 3:
        raise StepFailed(f"the device lists of the program folder could not be read: {done.stderr.strip()[-300:]}")
    return tuple(int(v) for v in found)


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

    program = "teskor"

    def __init__(self, run, user):
        self.run, self.user = run, user
        self.folder = os.path.join(run.root, user)
        self.config = os.path.join(run.root, user + "-settings") + "/"
        self.wav = os.path.join(run.root, user + "-played.wav")
        self.display = run.start_display(user)
        self.proc = None
        self.pid = None
        self.window = None
        self.origin = (0, 0)
        # The names of the participant list's rows, top down: the own first,
        # then the others in the order they logged in.
        self.rows = [user]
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
        # xdotool reads the text it types in the locale's encoding, whatever the desk's language.
        # Now and then it never returns from a search while a client's windows come and go: that
        # call counts as failed, and the polls around it ask again.
        try:
            done = subprocess.run(["xdotool", *args], env=dict(self.env(), LC_ALL="C.UTF-8"),
                                  capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            if check:
                raise StepFailed(f"xdotool {' '.join(args)} on {self.user}'s screen did not return")
            return ""
        if check and done.returncode != 0:
            raise StepFailed(f"xdotool {' '.join(args)} on {self.user}'s screen: {done.stderr.strip()}")
        return done.stdout

    def start(self):
        """Logs in from the command line, the password on descriptor 3 as the restart hands it over."""
        read_end, write_end = os.pipe()
        out = open(os.path.join(self.run.root, f"{self.user}.out"), "ab")
        self.proc = subprocess.Popen(
            [os.path.join(self.folder, self.program), "--password-fd", str(read_end), self.run.server_address,
             CONFERENCE, CONFERENCE_ID, self.user],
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

    def new_window(self, before, what, timeout=10):
        """The id of a window of the client that was not there `before`."""
        return poll(what, lambda: [w for w in self.windows() if w not in before and w != self.window], timeout)[0]

    def find_window(self):
        def main_window():
            if not self.alive():
                raise StepFailed(f"{self.user}'s client ended (see {self.user}.out)")
            for w, (x, y, width, height) in self.windows().items():
                if width >= 800 and height >= 460:
                    return w, (x, y)
            return None
        self.window, self.origin = poll(f"{self.user}'s conference window", main_window, 60)

    def log_path(self):
        return os.path.join(self.folder, "log", "Quillon_Client.log")

    def screen(self):
        data = subprocess.run(
            ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", f"{SCREEN_W}x{SCREEN_H}",
             "-i", self.display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            capture_output=True, check=True).stdout
        return Screen(self.display, data)

    def shot(self, name, whole_screen=False, step=False):
        """alice's window (or the whole screen) into --shots, or with step into --step-shots."""
        folder = self.run.step_shots if step else self.run.shots
        if not folder:
            return
        x, y = self.origin
        size, at = ((f"{SCREEN_W}x{SCREEN_H}", self.display) if whole_screen
                    else (f"{WINDOW_W}x{WINDOW_H}", f"{self.display}+{x},{y}"))
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i", at,
                        "-frames:v", "1", os.path.join(folder, name)], check=True)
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

    def caption_shown(self):
        """The caption's blue strip across the window's top (the videos take its place in full screen)."""
        s = self.screen()
        ox, oy = self.origin
        return s.count((ox + 300, oy + 6, ox + 700, oy + 20), lambda c: c[2] > 150 and c[0] < 100) > 4000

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
        if isinstance(row, str):
            row = self.rows.index(row)
        self.click(60, ROW_TOP + ROW_H * row + 12, button=3)
        time.sleep(0.8)

    def participant_command(self, name, downs):
        """An item of the participant menu on `name`'s row: 1 floor, 2 video, 3 device settings, 4 kick."""
        self.participant_menu(name)
        self.keys(*(["Down"] * downs), "Return")
        time.sleep(0.5)

    def name_pixels(self):
        """The dark text pixels in the name column of each of the first four participant rows."""
        s = self.screen()
        ox, oy = self.origin
        return [s.count((ox + 28, oy + ROW_TOP + ROW_H * row + 5, ox + 130, oy + ROW_TOP + ROW_H * row + 20), dark)
                for row in range(4)]

    def rows_named(self):
        """How many participant rows show a name."""
        return sum(1 for count in self.name_pixels() if count > 15)

    def describe(self):
        """What a failed step read this desk from, for its report."""
        try:
            return (f"{self.user}: pid {self.pid}, list read at {self.origin}, visible windows {self.windows()}, "
                    f"name pixels by row {self.name_pixels()}")
        except (OSError, subprocess.SubprocessError, StepFailed) as error:
            return f"{self.user}: {error!r}"

    def row_speaking(self, row):
        if isinstance(row, str):
            row = self.rows.index(row)
        s = self.screen()
        ox, oy = self.origin
        y = oy + ROW_TOP + ROW_H * row + 12
        return s.count((ox + 140, y - 8, ox + 165, y + 8), red) > 10

    def row_pictures(self, row):
        """Pixels of the row's audio and video pictures that are not the row's background."""
        s = self.screen()
        ox, oy = self.origin
        y = oy + ROW_TOP + ROW_H * row + 12
        background = s.rgb(ox + 195, y)
        return s.count((ox + 165, y - 8, ox + 190, y + 8), lambda c: not near(background, 30)(c))

    def cell_pattern(self, cell):
        ox, oy = self.origin
        x0, y0, x1, y1 = WALL_CELLS[cell]
        return self.screen().bar_colours((ox + x0, oy + y0, ox + x1, oy + y1 - 30))


class Terminal(Desk):
    """The terminal: no window but its banner, its camera on the slave of a pty pair."""

    program = "pavistra"

    def __init__(self, run, user, devices):
        super().__init__(run, user)
        os.chmod(self.config, 0o700)  # also its runtime folder
        self.pty, self.pty_slave = os.openpty()
        os.set_blocking(self.pty, False)
        capture, play, camera = devices
        values = {
            "AudioCapture": capture, "AudioPlay": play, "VideoCaptureDev": camera,
            # I420 at CIF and 25 frames from the test pattern, sent as MPEG-4.
            "VideoSize": 1 * 18 + 2 * 3 + 1, "VideoEncoder": 1, "BitRate": TERM_BIT_RATE, "FrameRate": 25,
            "CameraType": 5, "VideoControlPort": 1, "CameraBaudRate": 9600, "COM1": os.ttyname(self.pty_slave),
        }
        with open(self.settings_path(), "w") as f:
            f.write(f"[{TERM_SETTINGS_SECTION}]\n" + "".join(f"{k}={v}\n" for k, v in values.items()))

    def settings_path(self):
        return os.path.join(self.config, "TermClient.ini")

    def settings(self):
        values, inside = {}, False
        for line in read_text(self.settings_path()).splitlines():
            if line.startswith("["):
                inside = line.strip() == f"[{TERM_SETTINGS_SECTION}]"
            elif inside and "=" in line:
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
        return values

    def env(self):
        env = super().env()
        # No session bus: no keyring is asked for.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["XDG_RUNTIME_DIR"] = self.config
        return env

    def find_window(self):
        poll(f"{self.user} running", lambda: self.alive() or self.ended(), 10)
        self.ended()

    def ended(self):
        if self.proc is not None and self.proc.poll() is not None:
            raise StepFailed(f"{self.user} ended with {self.proc.returncode} (see {self.user}.out)")
        return False

    def pty_read(self, count, timeout):
        """Up to `count` bytes the camera port was sent, waiting at most `timeout` seconds."""
        got = b""
        end = time.monotonic() + timeout
        while len(got) < count and time.monotonic() < end:
            try:
                got += os.read(self.pty, count - len(got))
            except BlockingIOError:
                time.sleep(0.02)
        return got


class Run:
    def __init__(self, args):
        self.dist = os.path.abspath(args.dist)
        self.lang = args.lang
        self.shots = os.path.abspath(args.shots) if args.shots else None
        self.step_shots = os.path.abspath(args.step_shots) if args.step_shots else None
        self.pending = {p for p in os.environ.get("QUILLON_E2E_PENDING", DEFAULT_PENDING).split(",") if p}
        self.children = []
        self.displays = []
        self.desks = ()  # the windowed clients, described when a step fails
        self.root = tempfile.mkdtemp(prefix="quillon-e2e-")
        self.tcp_port, self.audio_port = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
        self.server = None
        self.results = []
        # Where the clients find the server, and what its process runs first
        # (a run on a network of its own puts the server elsewhere).
        self.server_address = "127.0.0.1"
        self.server_setup = end_with_run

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
        # Without -noreset the server resets when its last client leaves and
        # refuses connections meanwhile: a client that restarts itself starts
        # its successor just before it leaves.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset"],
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
                elif line.startswith("IPAddr="):
                    line = f"IPAddr={self.server_address}"
                lines.append(line)
            with open(os.path.join(folder, "config.INI"), "w") as f:
                f.write("\n".join(lines) + "\n")
        out = open(os.path.join(self.root, "velkron.out"), "ab")
        self.server = subprocess.Popen(["./velkron"], cwd=folder, stdout=out, stderr=subprocess.STDOUT,
                                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), start_new_session=True,
                                       preexec_fn=self.server_setup)
        out.close()
        self.children.append(self.server)

        def listening():
            if self.server.poll() is not None:
                raise StepFailed(f"velkron ended with {self.server.returncode}")
            with socket.socket() as s:
                return s.connect_ex((self.server_address, self.tcp_port)) == 0
        poll("velkron listening", listening, 30)

    def server_log(self):
        folder = os.path.join(self.root, "server", "log")
        return "".join(read_text(os.path.join(folder, name))
                       for name in sorted(os.listdir(folder)) if name[:1].isdigit())

    def new_instance(self, program, user, old_pid):
        """pid and argv of a `program` of this run for `user` other than old_pid, or None."""
        for pid in self.our_processes():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            if pid != old_pid and argv[0].endswith(b"/" + program.encode()) and user.encode() in argv:
                return pid, argv
        return None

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
        for desk in self.desks:
            log(desk.describe())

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
            self.results.append((name, "failed"))
            self.tail_outputs()
            raise
        except Exception as error:
            log(f"FAILED {name}: {error!r}")
            self.results.append((name, "failed"))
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


def recorded_videos(path):
    """The video ids that the layout records of a recording put on the wall.

    The file's head names the first page of the block index (u32 at 80); each
    page is {u32 next, u32 reserved, u32 count, 1024 entries of {u32 stream,
    u32 time, u32 offset, u32 length, u32 reserved}}; a block is a run of
    records {u32 time, u32 length, payload}; a command record's payload is a
    layout op whose first byte is the op and, for the video ops, a u32 id follows.
    """
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 156 or data[:4] != VCR_MAGIC:
        raise StepFailed(f"{os.path.basename(path)} is no recording ({len(data)} bytes)")
    ids = []
    page = struct.unpack_from("<I", data, 80)[0]
    while page != 0xFFFFFFFF:
        if page + 12 > len(data):
            raise StepFailed(f"{os.path.basename(path)}: an index page lies outside the file")
        page_next, _, count = struct.unpack_from("<III", data, page)
        for i in range(count):
            stream, _, offset, length, _ = struct.unpack_from("<IIIII", data, page + 12 + 20 * i)
            if stream != VCR_STREAM_COMMAND:
                continue
            at, end = offset, offset + length
            while at + 8 <= end:
                _, size = struct.unpack_from("<II", data, at)
                payload = data[at + 8:at + 8 + size]
                if len(payload) == 5 and payload[0] == VCR_CMD_ADDVIDEO:
                    ids.append(struct.unpack_from("<I", payload, 1)[0])
                at += 8 + size
        page = page_next
    return ids


def scenario(run):
    run.start_server()
    devices = device_indices(run.dist)
    alice, bob = Desk(run, "alice"), Desk(run, "bob")
    term1 = Terminal(run, "term1", devices)
    desks = (alice, bob)
    everybody = (alice, bob, term1)
    run.desks = desks

    user_ids = {}  # as velkron numbered them at the last logins

    def logins():
        return run.server_log().count("Login succesed!")

    def login():
        # One after the other, so that every list has its rows in a known order.
        alice.start()
        bob.start()
        poll("bob in alice's list", lambda: alice.rows_named() == 2, 30)
        term1.start()
        alice.rows, bob.rows = ["alice", "bob", "term1"], ["bob", "alice", "term1"]
        for d in desks:
            poll(f"{d.user}'s list showing three participants", lambda d=d: d.rows_named() == 3, 40)
            poll(f"{d.user}'s own test pattern in the first cell", lambda d=d: d.cell_pattern(0) >= 6, 20)
            poll(f"term1's row with its video picture in {d.user}'s list",
                 lambda d=d: d.row_pictures(d.rows.index("term1")) > 30, 20)
        if logins() < 3:
            raise StepFailed(f"velkron's log shows {logins()} logins")
        alice.shot("01-lists.png", step=True)
    run.step("login", login)

    run.skip("floor-request", "no control of the conference window asks for the floor: its speak buttons "
             "stay hidden and no menu carries the request")

    def floor():
        alice.participant_menu("bob")
        alice.shot("participant-menu.png")
        alice.keys("Down", "Return")
        poll("bob speaking in alice's list", lambda: alice.row_speaking("bob"), 15)
        poll("bob speaking in his own list", lambda: bob.row_speaking("bob"), 15)
        time.sleep(4)  # some seconds of bob's voice to listen to
        alice.shot("02-floor.png", step=True)
        for listener in (alice, term1):
            total, tone = band_rms(listener.wav, 3)
            log(f"  {listener.user}'s playback: RMS {total:.4f}, around {TONE_HZ} Hz {tone:.4f}")
            if tone < 0.005 or tone < 0.8 * total:
                raise StepFailed(f"{listener.user}'s playback does not hold bob's {TONE_HZ} Hz")
        own_total, own_tone = band_rms(bob.wav, 3)
        log(f"  bob's own playback: RMS {own_total:.4f}, around {TONE_HZ} Hz {own_tone:.4f}")
        if own_tone > 0.002:
            raise StepFailed(f"bob's own playback holds {TONE_HZ} Hz")
    run.step("floor", floor)

    def chat():
        for d in desks:
            d.view(2)
            if d is alice:
                # The view's notice in the screen's corner, while it shows.
                alice.shot("chat-view-notice.png", whole_screen=True)
        bottom = WINDOW_H - 39
        colour = {d.user: d.screen().rgb(*(int(v) for v in d.at(296, bottom))) for d in desks}
        alice.click(460, bottom)
        alice.type("Hello everybody")
        alice.keys("Return")
        # bob answers alice alone: the addressee list's second entry is the first participant.
        bob.click(240, bottom)
        time.sleep(0.6)
        bob.xdo("key", "--delay", "100", "Down", "Return")  # in the open list, which a focus change would close
        bob.click(460, bottom)
        # xdotool lends each character a key of its own: slowly, so that the client sees every new key.
        bob.xdo("type", "--delay", "250", "收到，谢谢")
        bob.keys("Return")
        for d, other in ((alice, bob), (bob, alice)):
            ox, oy = d.origin
            poll(f"{other.user}'s line in {d.user}'s chat",
                 lambda d=d, ox=ox, oy=oy, other=other: d.screen().count(
                     (ox + 205, oy + 60, ox + 700, oy + 140), near(colour[other.user], 30)) > 20, 20)
        if term1.windows():
            raise StepFailed("term1 shows a window")
        alice.shot("chat-view.png")
        alice.shot("03-chat.png", step=True)
    run.step("chat", chat)

    def banner():
        before = set(alice.windows())
        alice.keys("F4")
        dialog = alice.new_window(before, "the banner settings dialog on alice's screen")
        alice.shot("banner-settings.png")
        alice.xdo("windowfocus", "--sync", dialog, check=False)
        alice.type("Welcome to the weekly review")
        # From the text to the pass counts (the checked one has the focus), the second of them: 8.
        alice.xdo("key", "--delay", "100", "Tab", "Right")
        alice.xdo("key", "Return")
        for d in everybody:
            # The strip runs along the bottom of the screen, over the black of an
            # empty display; its left part, as notices show at the bottom right.
            poll(f"the banner on {d.user}'s screen",
                 lambda d=d: d.screen().count((150, SCREEN_H - 60, 700, SCREEN_H), lambda c: max(c) > 40) > 5000, 15)
        alice.shot("04-banner.png", whole_screen=True, step=True)
    run.step("banner", banner)

    def open_videos():
        """term1's video, then bob's, from alice's participant menu, on her 2 x 2 wall."""
        for cell, name in ((1, "term1"), (2, "bob")):
            alice.participant_command(name, 2)
            poll(f"{name}'s test pattern in alice's wall", lambda cell=cell: alice.cell_pattern(cell) >= 6, 30)

    def video():
        alice.view(1)
        widths_before = read_text(bob.log_path()).count("received video width change info")
        open_videos()
        poll("alice's watched width in bob's log",
             lambda: read_text(bob.log_path()).count("received video width change info") > widths_before, 15)
        alice.shot("05-video-wall.png", step=True)
    run.step("video", video)

    def pictures():
        # The window's other faces with all present: the chat view with the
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

    def camera():
        x0, y0, x1, y1 = WALL_CELLS[1]
        alice.click((x0 + x1) // 2, (y0 + y1) // 2, button=3)
        time.sleep(0.8)
        alice.keys("Down", "Down", "Down", "Return")  # camera control, now under term1's video
        time.sleep(0.8)
        alice.shot("06-camera-panel.png", step=True)
        term1.pty_read(4096, 0.2)  # whatever came before

        def held(what, press, release, expected):
            # Held for a second: one frame, as the repeats of a moving camera
            # are not sent again; let go: the stop frame.
            press()
            got = term1.pty_read(len(expected), 5)
            time.sleep(1)
            got += term1.pty_read(64, 0.2)
            release()
            if got != expected:
                raise StepFailed(f"{what} held sent {got.hex(' ')} to term1's camera port")
            got = term1.pty_read(len(PELCO_STOP), 5) + term1.pty_read(64, 0.5)
            if got != PELCO_STOP:
                raise StepFailed(f"releasing {what} sent {got.hex(' ')} to term1's camera port")

        alice.xdo("mousemove", *alice.at(x0 + CAMERA_LEFT_X, y1 - 12))
        held("left", lambda: alice.xdo("mousedown", "1"), lambda: alice.xdo("mouseup", "1"), PELCO_LEFT)
        alice.focus()
        held("Alt+Right", lambda: alice.xdo("keydown", "alt+Right"),
             lambda: (alice.xdo("keyup", "Right"), alice.xdo("keyup", "alt")), PELCO_RIGHT)
    run.step("camera", camera)

    def remote_settings():
        before = set(alice.windows())
        alice.participant_command("term1", 3)
        dialog = alice.new_window(before, "term1's device settings on alice's screen")
        dx, dy, _, _ = alice.windows()[dialog]

        def pick(point):
            alice.xdo("mousemove", str(dx + point[0]), str(dy + point[1]))
            alice.xdo("click", "1")
            time.sleep(0.4)
        def first_list_named():
            # Black text once the report has filled and enabled the page (grey while it waits).
            x0, y0, x1, y1 = REMOTE_FIRST_LIST
            return alice.screen().count((dx + x0, dy + y0, dx + x1, dy + y1), dark) > 40
        poll("term1's audio devices in its remote settings", first_list_named, 15)
        pick(REMOTE_VIDEO_PAGE)
        poll("term1's camera in its remote settings", first_list_named, 5)
        # The frame rate list open on 25: three up is 10; then the bit rate
        # slider, next in the tab order, up to 384.
        pick(REMOTE_FRAME_RATE)
        alice.xdo("key", "--delay", "100", "Up", "Up", "Up", "Return", "Tab", *(["Right"] * TERM_BIT_RATE_STEPS))
        time.sleep(0.5)
        alice.shot("07-remote-settings.png", whole_screen=True, step=True)
        pick(REMOTE_OK)
        poll("the remote settings closing", lambda: dialog not in alice.windows(), 5)
    run.step("remote-settings", remote_settings)

    def password_leaks():
        secret = run.password.encode()
        where = []
        for pid in run.our_processes():
            for kind in ("cmdline", "environ"):
                try:
                    with open(f"/proc/{pid}/{kind}", "rb") as f:
                        if secret in f.read():
                            where.append(f"/proc/{pid}/{kind}")
                except OSError:
                    pass
        shipped = set(os.listdir(run.dist))
        folders = [d.config for d in everybody] + [d.folder for d in everybody]
        folders.append(os.path.join(run.root, "server", "log"))
        for folder in folders:
            for top, dirs, files in os.walk(folder):
                if top == folder.rstrip("/"):
                    dirs[:] = [d for d in dirs if d not in ("language", "Skins")]
                for name in files:
                    if top == folder.rstrip("/") and name in shipped:
                        continue  # a program or library of the build
                    with open(os.path.join(top, name), "rb") as f:
                        if secret in f.read():
                            where.append(os.path.join(top, name))
        return where

    def restart():
        old = {d.user: d.pid for d in everybody}
        before = {d.user: set(d.windows()) for d in desks}
        marks = {d.user: LogMark(d.log_path()) for d in desks}
        run.server.kill()
        run.server.wait()
        lost = time.monotonic()
        run.start_server()
        for d in desks:
            question = d.new_window(before[d.user], f"the lost-connection question on {d.user}'s screen", 20)
            if d is alice:
                d.shot("connection-lost.png")
                d.shot("08-connection-lost.png", step=True)
            d.xdo("windowfocus", "--sync", question, check=False)
            d.xdo("key", "Return")
        for d in everybody:
            pid, argv = poll(f"a new {d.program} of {d.user}", lambda d=d: run.new_instance(d.program, d.user,
                                                                                            old[d.user]), 30)
            if b"--password-fd" not in argv or any(run.password.encode() in a for a in argv):
                raise StepFailed(f"{d.user}'s new client runs as {[a.decode(errors='replace') for a in argv]}")
            if CONFERENCE.encode() not in argv:
                raise StepFailed(f"{d.user}'s new client lost the conference name with its blank")
            d.adopt(pid)
        for d in desks:
            poll(f"{d.user}'s list showing three participants again", lambda d=d: d.rows_named() == 3, 40)
        log(f"  from velkron's restart to all three logged in again: {time.monotonic() - lost:.1f} s")
        # The lists' order is the order of the new logins, whose ids velkron
        # hands out rising; what the full clients logged since velkron was
        # killed names the others' ids, the one left over is the last's. Only
        # that: the new velkron numbers from the same start as the old one, so
        # a line of the earlier logins would pass for a new one.
        new_ids = [int(v) for v in re.findall(r"m_ConferUsers size \d+ (\d+)", run.server_log())[-3:]]
        ids = {}
        for d in desks:
            for name, uid in re.findall(r"received user login info, userName = (\w+),dwUserID = (\d+)",
                                        marks[d.user].since()):
                ids[name] = int(uid)
        missing, left = [d.user for d in everybody if d.user not in ids], set(new_ids) - set(ids.values())
        if len(missing) == 1 and len(left) == 1:
            ids[missing[0]] = left.pop()
        if set(ids) != {d.user for d in everybody} or set(ids.values()) != set(new_ids):
            raise StepFailed(f"the logs give no order of the new logins: ids {ids}, velkron's {new_ids}")
        order = sorted(ids, key=ids.get)
        user_ids.update(ids)
        for d in desks:
            d.rows = [d.user] + [name for name in order if name != d.user]
        log(f"  logged in again in the order {', '.join(order)}")
        alice.shot("08-back.png", step=True)
        leaks = password_leaks()
        if leaks:
            raise StepFailed(f"the password is in {', '.join(leaks)}")
    run.step("restart", restart)

    def running(d):
        # A client that ended where the restart step failed as pending is started again by hand.
        if not d.alive():
            log(f"  {d.user}'s client is not running: started again")
            d.start()
            poll(f"{d.user}'s list showing a participant", lambda: d.rows_named() >= 1, 30)

    def recording():
        running(alice)
        opened = re.compile(r"通知本地视频源开始发送数据---(\d+)-")
        known = len(opened.findall(run.server_log()))
        open_videos()
        ids = {int(v) for v in opened.findall(run.server_log())[known:]}
        term1_id, bob_id = user_ids["term1"], user_ids["bob"]
        if ids != {term1_id, bob_id}:
            raise StepFailed(f"velkron's log shows videos {ids} opened for alice's wall, not term1's {term1_id} "
                             f"and bob's {bob_id}")
        alice.keys("F2")
        time.sleep(3)
        # The recording menu while it records: stop offered, start not.
        alice.open_menu(1)
        alice.shot("09-recording.png", step=True)
        alice.keys("Escape")
        time.sleep(1)
        alice.keys("F2")
        folder = os.path.join(alice.folder, "Record", datetime.date.today().strftime("%Y-%m-%d"), CONFERENCE)
        files = poll(f"a recording in {os.path.relpath(folder, run.root)}",
                     lambda: [n for n in os.listdir(folder) if n.endswith(".vcr")] if os.path.isdir(folder) else [],
                     10)
        time.sleep(1)
        files = [n for n in os.listdir(folder) if n.endswith(".vcr")]
        if len(files) != 1:
            raise StepFailed(f"F2 twice left {files} in {folder}")
        # The recording and the folders that name the conference and its day are alice's alone.
        day = os.path.dirname(folder)
        for path, mode in ((os.path.dirname(day), 0o700), (day, 0o700), (folder, 0o700),
                           (os.path.join(folder, files[0]), 0o600)):
            if stat.S_IMODE(os.stat(path).st_mode) != mode:
                raise StepFailed(f"{os.path.relpath(path, run.root)} has mode "
                                 f"{stat.S_IMODE(os.stat(path).st_mode):o}, not {mode:o}")
        videos = recorded_videos(os.path.join(folder, files[0]))
        log(f"  {files[0]}: the layout records put videos {videos} on the wall (term1 {term1_id}, bob {bob_id})")
        if term1_id not in videos or bob_id not in videos:
            raise StepFailed(f"the recording's layout records name videos {videos}, not term1's {term1_id} "
                             f"and bob's {bob_id}")
    run.step("recording", recording)

    def full_screen():
        running(alice)
        alice.view(3)
        alice.shot("full-screen.png", whole_screen=True)
        # With no window manager on the display the window's size is the
        # program's own; what shows the view is the menu bar giving way.
        try:
            poll("alice's caption and menu bar hidden in full screen", lambda: not alice.caption_shown(), 5)
        finally:
            alice.keys("Escape")
        poll("alice's window back from full screen with its caption and menu bar",
             lambda: alice.caption_shown() and len(alice.menu_buttons()) >= 3, 5)
    run.step("full-screen", full_screen)

    def kick():
        bob.participant_command("term1", 4)
        poll("term1 ending after bob's kick", lambda: not term1.alive(), 20)
        # A kicked terminal does not come back.
        time.sleep(7)
        again = run.new_instance("pavistra", "term1", term1.pid)
        if again:
            raise StepFailed(f"term1 started again after the kick (pid {again[0]})")
        values = term1.settings()
        if values.get("BitRate") != str(WANTED_BIT_RATE) or values.get("FrameRate") != str(WANTED_FRAME_RATE):
            raise StepFailed(f"term1's TermClient.ini holds BitRate={values.get('BitRate')}, "
                             f"FrameRate={values.get('FrameRate')}")
    run.step("kick", kick)

    def exit_confirm():
        running(alice)
        before = set(alice.windows())
        alice.click(WINDOW_W - 18, 11)  # the caption's close button, there in every view
        popup = alice.new_window(before, "the exit confirmation on alice's screen")
        alice.shot("exit-confirm.png")
        alice.shot("10-exit-confirm.png", step=True)
        alice.xdo("windowfocus", "--sync", popup, check=False)
        alice.xdo("key", "Return")
        poll("alice's client ending", lambda: not alice.alive(), 20)
        if not os.path.exists(os.path.join(alice.config, "Client.ini")):
            raise StepFailed("alice's settings were not written at exit")
    run.step("exit-confirm", exit_confirm)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="the program folder (build/dist)")
    parser.add_argument("--shots", help="folder the pictures of alice's window are written into")
    parser.add_argument("--step-shots", help="folder the pictures of the numbered steps are written into")
    parser.add_argument("--lang", default="en_US.UTF-8", help="the desktop's locale, which picks the language pack")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "ffmpeg", "sox"):
        if not shutil.which(tool):
            log(f"skipped: {tool} is missing (scripts/packages.txt lists its package)")
            return 77
    for folder in (args.shots, args.step_shots):
        if folder:
            os.makedirs(folder, exist_ok=True)
    # The usual umask of a desktop session, which leaves what a program creates readable by all
    # unless the program says otherwise.
    os.umask(0o022)
    run = Run(args)
    # A stop from outside (Ctrl-C, a test time-out's SIGTERM) still ends everything.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        scenario(run)
    except StepFailed as failure:
        if not run.results or run.results[-1][1] != "failed":
            log(f"FAILED: {failure}")
        return 1
    finally:
        run.cleanup()
    summary = ", ".join(f"{name} {state}" for name, state in run.results)
    log(f"scenario done: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
