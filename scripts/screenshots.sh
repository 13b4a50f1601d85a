#!/usr/bin/env bash
# Developer tool (not run by CI): under Xvfb, shows the skinned frame, a popup
# dialog, a message box and a menu; the left panel's level meters and volume
# sliders; in each language pack, the camera panel, the left panel with its
# participant list, event log and participant menu, the chat panel, the banner
# and its settings dialog, the menu bar and the status bar, the video area; a capture device's
# pages (controls, formats, inputs) over the test-pattern camera's picture and
# that camera's preview beside a render of its encoded frames; the player's
# dialog bases, message box and recording browser in each language; a whiteboard played back from a recording;
# a recording's playback panes (whiteboard, chat, video column) and its video
# wall in a grid; ostrel playing a recording of the full client's chat view;
# the watchdog panel's window in each language pack, with its own password and the shipped one;
# the terminal client's login dialog at a first start in each language pack.
# Then it runs the full client against the conference server (started from the
# program folder on its shipped config.INI, as scripts/run.sh does): its login
# dialog, the main window after a login typed into the dialog, and the refusal
# of a wrong password, once in each language pack (chosen by the locale, as on
# a user's desktop), its login dialog's note for a remembered password longer
# than a login carries, and the terminal client's banner set through that server;
# then the conference scenario of tests/e2e/ with two clients and a terminal,
# whose pictures of alice's window go to <build>/screenshots/en/, zh/ and tw/ and
# whose pictures of its numbered steps go to <build>/screenshots/e2e/en/, zh/ and tw/.
# Writes PNG screenshots into <build>/screenshots/.
#   scripts/screenshots.sh [build folder]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" -j3 --target skin_demo window_demo device_pages_demo video_demo whiteboard_demo playback_demo vcr_fixture skins teskor velkron \
    client_language_packs player_demo ostrel drevast pavistra brisel
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 1; }

out=$build/screenshots
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
for scene in frame popup messagebox menu; do
    xvfb-run -a -s "-screen 0 800x520x24" \
        env QT_QPA_PLATFORM=xcb "$build/dist/skin_demo" "$scene" "$out/$scene.png"
done
xvfb-run -a -s "-screen 0 800x520x24" \
    env QT_QPA_PLATFORM=xcb "$build/dist/window_demo" audio-strip "$out/audio-strip.png"
# The camera panel; the left panel with participants in several states, its
# event log and the participant menu; the chat panel, the banner and its
# settings dialog, the menu bar and the status bar: in each language pack
# (chosen by the locale, as the client chooses).
for lang in en_US zh_CN zh_TW; do
    for scene in camera-panel left-panel event-log participant-menu chat banner banner-settings menubar status-bar; do
        xvfb-run -a -s "-screen 0 800x520x24" env -u LC_ALL -u LC_MESSAGES QT_QPA_PLATFORM=xcb \
            LANG="$lang.UTF-8" "$build/dist/window_demo" "$scene" "$out/$scene-$lang.png"
    done
done
# The audio and the video settings pages, local beside remote, in each pack.
for lang in en_US zh_CN zh_TW; do
    mkdir -p "$out/$lang"
    for scene in audio-pages video-pages; do
        xvfb-run -a -s "-screen 0 900x400x24" env -u LC_ALL -u LC_MESSAGES LANG="$lang.UTF-8" \
            QT_QPA_PLATFORM=xcb "$build/dist/window_demo" "$scene" "$out/$lang/$scene.png"
    done
done
# The video area: a few videos in each layout form with their rate tooltip,
# one video in full screen, the video context menu and a recording running,
# in each pack.
for lang in en_US zh_CN zh_TW; do
    mkdir -p "$out/$lang"
    for scene in video-4 video-6 video-9 video-12 video-16 video-list video-full video-menu video-record; do
        xvfb-run -a -s "-screen 0 800x520x24" env -u LC_ALL -u LC_MESSAGES LANG="$lang.UTF-8" \
            QT_QPA_PLATFORM=xcb "$build/dist/window_demo" "$scene" "$out/$lang/$scene.png"
    done
done
# The conference window with its notification-area menu open, and after a
# recording ended because the disk filled (the notice and the event log's
# line), in each pack (the conference scenario below shows the rest of it from
# the running client).
for lang in en_US zh_CN zh_TW; do
    mkdir -p "$out/$lang"
    for scene in main-frame-tray record-disk-full; do
        xvfb-run -a -s "-screen 0 1024x680x24" env -u LC_ALL -u LC_MESSAGES LANG="$lang.UTF-8" \
            QT_QPA_PLATFORM=xcb "$build/dist/window_demo" "$scene" "$out/$lang/$scene.png"
    done
done
# The local settings dialog with each page selected and the remote one filled
# from a report, in each pack.
for lang in en_US zh_CN zh_TW; do
    mkdir -p "$out/$lang"
    for scene in settings-audio settings-video settings-folders settings-camera settings-language \
        remote-audio remote-video; do
        xvfb-run -a -s "-screen 0 800x600x24" env -u LC_ALL -u LC_MESSAGES LANG="$lang.UTF-8" \
            QT_QPA_PLATFORM=xcb "$build/dist/window_demo" "$scene" "$out/$lang/$scene.png"
    done
done
for scene in controls formats inputs; do
    xvfb-run -a -s "-screen 0 800x520x24" \
        env QT_QPA_PLATFORM=xcb "$build/dist/device_pages_demo" "$scene" "$out/device-$scene.png"
done
xvfb-run -a -s "-screen 0 800x520x24" \
    env QT_QPA_PLATFORM=xcb "$build/dist/video_demo" loop "$out/video-loop.png"
# The player's popup dialog and titled message-style dialog with their
# picture buttons, its message box as a question and as a notice, and its
# recording browser (folder lists, recording list, seek slider) with the
# recording list's menu, in English (1252), Simplified (936) and Traditional (950).
for codepage in 1252 936 950; do
    for scene in popup message question notice browser list-menu; do
        xvfb-run -a -s "-screen 0 800x520x24" env QT_QPA_PLATFORM=xcb \
            "$build/dist/player_demo" "$scene" "$codepage" "$out/player-$scene-$codepage.png"
    done
    # The player's main dialog browsing a meeting.
    xvfb-run -a -s "-screen 0 800x620x24" env QT_QPA_PLATFORM=xcb \
        "$build/dist/player_demo" main "$codepage" "$out/player-main-$codepage.png"
done
# A whiteboard played back from a small recording, as fitted and after a zoom.
for scene in playback zoom; do
    xvfb-run -a -s "-screen 0 800x520x24" \
        env QT_QPA_PLATFORM=xcb "$build/dist/whiteboard_demo" "$scene" "$out/whiteboard-$scene.png"
done
# A recording of the fixture tool played back: the panes as recorded, then
# the same conference shown as a 2 x 2 video wall.
for scene in layout: wall:4; do
    rec_dir=$(mktemp -d) mode=${scene#*:}
    "$build/dist/vcr_fixture" "$rec_dir" 4000 ${mode:+"$mode"} >/dev/null
    xvfb-run -a -s "-screen 0 800x600x24" env QT_QPA_PLATFORM=xcb \
        "$build/dist/playback_demo" "$rec_dir"/*.vcr "$out/playback-${scene%%:*}.png" 2500
    rm -rf "$rec_dir"
done

# The player as a user meets it: a fixture recording under dist/Record/<day>/
# <meeting>/, ostrel browsing, then started on the recording, paused by its
# button, moved by a click on the slider, shown in full screen and back in the
# dialog after Escape, then converting it from the recording list's menu
# (progress line, completion notice) and converting it once more over the
# file it wrote, ended by Escape: the dialog browses, and no notice comes when
# the conversion would have ended; once per language pack. Then a recording cut
# short inside an audio block: what ostrel plays of it, and its read error.
# Its desktop files go to folders of their own, and the build's Config.ini is
# put back afterwards.
player_record="$build/dist/Record/2026-12-14/review"
mkdir -p "$player_record"
[ -n "$(ls "$player_record"/*.vcr 2>/dev/null)" ] || "$build/dist/vcr_fixture" "$player_record" 15000 >/dev/null
player_config="$build/dist/Config.ini"
player_saved=$(mktemp); had_config=0
[ -f "$player_config" ] && { cp "$player_config" "$player_saved"; had_config=1; }
for codepage in 1252 936 950; do
    printf '[config]\nLanguageCode=%s\n' "$codepage" >"$player_config"
    player_xdg=$(mktemp -d)
    xvfb-run -a -s "-screen 0 800x620x24" env QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
        XDG_DATA_HOME="$player_xdg/data" XDG_CONFIG_HOME="$player_xdg/config" \
        OSTREL="$build/dist/ostrel" REC="$(ls "$player_record"/*.vcr | head -n1)" OUT="$out" CP="$codepage" \
        WM_CLOSE="$root/scripts/wm_close.py" bash -c '
shot() { ffmpeg -loglevel error -y -f x11grab -video_size 800x620 -i "$DISPLAY" -frames:v 1 "$OUT/player-$1-$CP.png"; }
"$OSTREL" & pid=$!
timeout 10 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true; sleep 1
shot browse
kill -KILL "$pid"; wait "$pid" 2>/dev/null
"$OSTREL" "$REC" & pid=$!
timeout 10 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true; sleep 2
shot play
xdotool mousemove 109 564 click 1; sleep 1
shot pause
xdotool mousemove 109 564 click 1; sleep 0.5
xdotool mousemove 400 566 click 1; sleep 1
shot seek
xdotool mousemove 253 564 click 1; sleep 1.5
shot fullscreen
xdotool key Escape; sleep 1.5
shot escape
kill -KILL "$pid"; wait "$pid" 2>/dev/null
"$OSTREL" & pid=$!
timeout 10 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true; sleep 1
xdotool mousemove 50 67 click 1; sleep 0.5
xdotool mousemove 130 67 click 1; sleep 0.5
xdotool mousemove 350 65 click 1; sleep 0.3
xdotool click 3; sleep 0.7
xdotool key Down Down Return; sleep 0.7
xdotool key Return; sleep 3
shot convert
# The completion notice is a second window beside the dialog; it closes itself
# after five seconds.
for _ in $(seq 80); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.25
done
sleep 0.5
shot converted
sleep 5.5
xdotool mousemove 350 65 click 3; sleep 0.7
xdotool key Down Down Return; sleep 0.7
xdotool key Return; sleep 0.7
xdotool key Return; sleep 3
shot reconvert
xdotool key Escape; sleep 14
shot convert-escape
# Converting again, the full-screen video gets the close request the close
# button of a window manager sends: the conversion ends there as by Escape, and
# ffprobe reads the finished file.
xdotool mousemove 350 65 click 3; sleep 0.7
xdotool key Down Down Return; sleep 0.7
xdotool key Return; sleep 0.7
xdotool key Return; sleep 4
"$WM_CLOSE" "$(xdotool search --onlyvisible --pid "$pid" | head -n1)"; sleep 3
shot convert-close
ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 "${REC%.vcr}.wmv" >"$OUT/player-convert-close-$CP.txt" 2>&1
kill -KILL "$pid"; wait "$pid" 2>/dev/null; true'
    rm -rf "$player_xdg"
    rm -f "$player_record"/*.wmv
done
# A recording cut short 90 % of the way into the audio block that holds 3 s,
# played by ostrel as a user would: the cut block's whole records are heard
# (the virtual device writes what it plays to a WAV file, measured with sox in
# 100 ms steps from the block's start to its last whole record), then the read
# error shows. Pictures while the cut block plays and of the message.
cut_dir=$(mktemp -d)
"$build/dist/vcr_fixture" "$cut_dir" 6000 >/dev/null
cut_rec=$(ls "$cut_dir"/*.vcr | head -n1)
read -r cut_block cut_last < <("$build/dist/vcr_fixture" --cut "$cut_rec" 3000)
printf '[config]\nLanguageCode=1252\n' >"$player_config"
player_xdg=$(mktemp -d)
xvfb-run -a -s "-screen 0 800x620x24" env QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    XDG_DATA_HOME="$player_xdg/data" XDG_CONFIG_HOME="$player_xdg/config" \
    QUILLON_AUDIO_PLAYBACK_WAV="$cut_dir/played.wav" \
    OSTREL="$build/dist/ostrel" REC="$cut_rec" OUT="$out" CUT_BLOCK="$cut_block" bash -c '
shot() { ffmpeg -loglevel error -y -f x11grab -video_size 800x620 -i "$DISPLAY" -frames:v 1 "$OUT/player-$1.png"; }
"$OSTREL" "$REC" & pid=$!
timeout 10 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true
# Into the cut block, which ends a second or less after it starts.
sleep "$(awk -v ms="$CUT_BLOCK" "BEGIN { print (ms + 200) / 1000 }")"
shot cut-playing
for _ in $(seq 80); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.25
done
sleep 0.3
shot cut-read-error
kill -KILL "$pid"; wait "$pid" 2>/dev/null; true'
rm -rf "$player_xdg"
quiet=$(for ((t = cut_block + 100; t + 100 <= cut_last; t += 100)); do
    rms=$(sox "$cut_dir/played.wav" -n trim "$(printf '%d.%03d' $((t / 1000)) $((t % 1000)))" 0.1 stat 2>&1 |
        sed -n 's/^RMS *amplitude: *//p')
    if awk -v r="${rms:-0}" 'BEGIN { exit !(r < 0.05) }'; then echo "$t"; fi
done)
if [ -n "$quiet" ]; then
    echo "cut recording: no sound at these ms of the cut block ($cut_block to $cut_last ms): $quiet" >&2
    exit 1
fi
echo "cut recording: the cut block's whole records played, $cut_block to $cut_last ms"
rm -rf "$cut_dir"
# A recording of the full client's chat view (the one-column wall, video alone)
# played by ostrel: its four videos one above another beside black.
chat_dir=$(mktemp -d)
"$build/dist/vcr_fixture" "$chat_dir" 4000 0 >/dev/null
player_xdg=$(mktemp -d)
xvfb-run -a -s "-screen 0 800x620x24" env QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    XDG_DATA_HOME="$player_xdg/data" XDG_CONFIG_HOME="$player_xdg/config" \
    OSTREL="$build/dist/ostrel" REC="$(ls "$chat_dir"/*.vcr | head -n1)" OUT="$out" bash -c '
"$OSTREL" "$REC" & pid=$!
timeout 10 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true; sleep 2.5
ffmpeg -loglevel error -y -f x11grab -video_size 800x620 -i "$DISPLAY" -frames:v 1 "$OUT/player-chat-view.png"
kill -KILL "$pid"; wait "$pid" 2>/dev/null; true'
rm -rf "$player_xdg" "$chat_dir"
# A FIFO named as the recording: ostrel refuses it at once with its message
# (no writer ever comes) and its window goes on answering.
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/meeting.vcr"
player_xdg=$(mktemp -d)
xvfb-run -a -s "-screen 0 800x620x24" env QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    XDG_DATA_HOME="$player_xdg/data" XDG_CONFIG_HOME="$player_xdg/config" \
    OSTREL="$build/dist/ostrel" REC="$fifo_dir/meeting.vcr" OUT="$out" bash -c '
shot() { ffmpeg -loglevel error -y -f x11grab -video_size 800x620 -i "$DISPLAY" -frames:v 1 "$OUT/player-$1.png"; }
"$OSTREL" "$REC" & pid=$!
for _ in $(seq 80); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.25
done
sleep 0.3
shot fifo-refused
kill -KILL "$pid"; wait "$pid" 2>/dev/null; true'
rm -rf "$player_xdg" "$fifo_dir"
if [ "$had_config" = 1 ]; then cp "$player_saved" "$player_config"; else rm -f "$player_config"; fi
rm -f "$player_saved"

# The watchdog panel's window in each language pack (chosen by the locale), in
# a program folder of its own with nothing to watch, so that it starts and ends
# no server and rewrites no address in the build's config.INI: with a password
# of the operator's (panel-<code page>.png), and with the shipped one, which it
# tells to change (panel-default-password-<code page>.png); and with none, where
# Set refuses the empty box with its message (panel-empty-password-<code page>.png).
for panel in 1252:en_US 936:zh_CN 950:zh_TW; do
    for password in sample:panel 908172:panel-default-password :panel-empty-password; do
        panel_dir=$(mktemp -d)
        cp "$build/dist/drevast" "$panel_dir/"
        cp -r "$build/dist/language" "$build/dist/Skins" "$panel_dir/"
        printf '[Server]\nPassword=%s\nTCPPort=6998\nAudioPort=10000\n\n[ProcessServer]\ncount=0\n' \
            "${password%%:*}" >"$panel_dir/config.INI"
        xvfb-run -a -s "-screen 0 800x520x24" env -u LC_ALL -u LC_MESSAGES LANG="${panel#*:}.UTF-8" \
            QT_QPA_PLATFORM=xcb PANEL="$panel_dir/drevast" PNG="$out/${password#*:}-${panel%%:*}.png" \
            EMPTY=$([ -z "${password%%:*}" ] && echo 1 || echo 0) bash -c '
"$PANEL" & pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n1); sleep 1
size=400x430
if [ "$EMPTY" = 1 ]; then
    xdotool mousemove --window "$window" 328 175 click 1; sleep 1
    size=800x520
fi
ffmpeg -loglevel error -y -f x11grab -video_size $size -i "$DISPLAY" -frames:v 1 "$PNG"
[ "$EMPTY" = 1 ] && { xdotool key Return; sleep 0.5; }
kill -TERM "$pid"; wait "$pid"'
        rm -rf "$panel_dir"
    done
done

# The terminal client at a first start (no saved login data, no keyring): its
# login dialog, in each language pack; a stop signal then ends it.
for lang in en_US zh_CN zh_TW; do
    term_home=$(mktemp -d)
    mkdir -p "$out/$lang"
    xvfb-run -a -s "-screen 0 800x520x24" env -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS \
        QT_QPA_PLATFORM=xcb QUILLON_CONFIG_HOME="$term_home" XDG_RUNTIME_DIR="$term_home" LANG="$lang.UTF-8" \
        PAVISTRA="$build/dist/pavistra" PNG="$out/$lang/terminal-login.png" bash -c '
"$PAVISTRA" & pid=$!
timeout 10 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true; sleep 1
ffmpeg -loglevel error -y -f x11grab -video_size 800x520 -i "$DISPLAY" -frames:v 1 "$PNG"
kill -TERM "$pid"; wait "$pid" && echo "pavistra ended in order after SIGTERM"'
    rm -rf "$term_home"
done

# The full client against the real server. The client's per-user settings go
# to a folder of their own so that the developer's are untouched.
dist=$build/dist
command -v xdotool >/dev/null || { echo "xdotool is missing (package xdotool)" >&2; exit 1; }
password=$(sed -n 's/^Password=//p' "$dist/config.INI" | head -n1 | tr -d '\r')
port=$(sed -n 's/^TCPPort=//p' "$dist/config.INI" | head -n1 | tr -d '\r')
(cd "$dist" && exec ./velkron) >"$out/velkron.out" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

# English (1252), Simplified Chinese (936), Traditional Chinese (950). Each
# language starts from settings of its own, so its first start is a first start.
# The screen is wider than the main window, which a narrower one would cut.
for lang in en_US zh_CN zh_TW; do
config_home=$(mktemp -d)
xvfb-run -a -s "-screen 0 1024x600x24" env -u LC_ALL -u LC_MESSAGES QT_QPA_PLATFORM=xcb QUILLON_CONFIG_HOME="$config_home" \
    LANG="$lang.UTF-8" SUFFIX="-$lang" \
    PASSWORD="$password" OUT="$out" TESKOR="$dist/teskor" bash -c '
set -euo pipefail
grab() { ffmpeg -loglevel error -y -f x11grab -video_size 1024x600 -i "$DISPLAY" -frames:v 1 "$OUT/$1$SUFFIX.png"; }
focus() { xdotool search --sync --onlyvisible --name "$1" windowfocus --sync 2>/dev/null || true; }

# A first start: the empty login dialog, filled in by typing, then the main window.
"$TESKOR" & pid=$!
focus "^Quillon$"; sleep 1
grab login
xdotool type --delay 20 "127.0.0.1"; xdotool key Tab ctrl+a
xdotool type --delay 20 "alice"; xdotool key Tab
xdotool type --delay 20 "$PASSWORD"; xdotool key Return
sleep 2; focus "^Quillon"; sleep 1
grab main-window
# SIGTERM ends the client as closing its window does.
kill -TERM "$pid"; wait "$pid" && echo "teskor ended in order after SIGTERM"

# A second start remembers server and user; a wrong password shows its text
# and the dialog stays; Esc then ends the program.
"$TESKOR" & pid=$!
focus "^Quillon$"; sleep 1
xdotool type --delay 20 "wrong"; xdotool key Return
sleep 1.5
grab login-refused
sleep 5
focus "^Quillon$"; xdotool key Escape
wait "$pid" && echo "teskor ended after the cancelled dialog"
'
rm -rf "$config_home"
done

# The login dialog's note for a remembered password longer than a login
# carries, in each pack: a private D-Bus session with its own keyring holds it,
# so the user's own keyring is never touched.
command -v gnome-keyring-daemon >/dev/null && command -v secret-tool >/dev/null ||
    { echo "gnome-keyring-daemon or secret-tool is missing (packages gnome-keyring, libsecret-tools)" >&2; exit 1; }
for lang in en_US zh_CN zh_TW; do
    keyring_home=$(mktemp -d)
    mkdir -p "$keyring_home/data" "$keyring_home/run" "$keyring_home/config" "$out/$lang"
    chmod 700 "$keyring_home/run"
    printf '[SOFTWARE\\Brenfold\\Quillon\\Client]\nUserName=fred\nReserve=1\n' >"$keyring_home/config/Client.ini"
    xvfb-run -a -s "-screen 0 1024x600x24" env -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS \
        HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run" \
        QUILLON_CONFIG_HOME="$keyring_home/config" LANG="$lang.UTF-8" QT_QPA_PLATFORM=xcb \
        TESKOR="$dist/teskor" PNG="$out/$lang/login-remembered-too-long.png" dbus-run-session -- bash -c '
printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null
printf %s "Remembered-password-of-32-bytes!" |
    secret-tool store --label="Quillon login" xdg:schema com.brenfold.Quillon.Client user fred
"$TESKOR" & pid=$!
xdotool search --sync --onlyvisible --name "^Quillon$" windowfocus --sync >/dev/null 2>&1 || true; sleep 1
ffmpeg -loglevel error -y -f x11grab -video_size 1024x600 -i "$DISPLAY" -frames:v 1 "$PNG"
kill -TERM "$pid"; wait "$pid" && echo "teskor ended in order after SIGTERM"'
    rm -rf "$keyring_home"
done

# The banner the terminal shows once another participant sets it through the
# server, in each pack (the text in the pack's language).
cmake --build "$build" -j3 --target term_banner_demo
for banner in "en_US:Welcome to the Quillon conference" "zh_CN:欢迎参加 Quillon 会议" \
    "zh_TW:歡迎參加 Quillon 會議"; do
    lang=${banner%%:*}
    mkdir -p "$out/$lang"
    xvfb-run -a -s "-screen 0 800x520x24" env -u LC_ALL -u LC_MESSAGES QT_QPA_PLATFORM=xcb LANG="$lang.UTF-8" \
        "$dist/term_banner_demo" "$port" "$password" "${banner#*:}" "$out/$lang/terminal-banner.png"
done

# The conference tried as users would (the e2e test's own scenario): alice's
# window and its panels, and each numbered step, in English, Simplified Chinese
# and Traditional Chinese.
for lang in en:en_US zh:zh_CN tw:zh_TW; do
    python3 "$root/tests/e2e/conference_scenario.py" --dist "$dist" --lang "${lang#*:}.UTF-8" \
        --shots "$out/${lang%%:*}" --step-shots "$out/e2e/${lang%%:*}"
done
echo "screenshots in $out"
