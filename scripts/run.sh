#!/usr/bin/env bash
# Installs what is missing, builds Tesk and its helpers, and starts the standalone application.
# On a machine without a display Tesk gets a virtual one; without an audio device (no sound
# card, no JACK server) it gets a JACK server on its dummy driver. Whatever was started or
# changed for the session is undone when Tesk quits (close its window, or Ctrl-C here). The
# editor shows the page that ships with Tesk (page/), unless TESK_UI_URL names another. Tesk's
# log lines go to its log file, named here, not to this terminal.
# Extra VST3 folders: choose them in Tesk, or list them in ~/.config/MOLV Tesk/scan-paths.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

settings="$HOME/.config/Tesk.settings"

# What the session has to undo, run in reverse order when the script ends, however it ends.
at_exit=()
undo_session() {
  local i
  for ((i = ${#at_exit[@]} - 1; i >= 0; i--)); do eval "${at_exit[i]}" || true; done
}
trap undo_session EXIT

# Until Tesk runs, a quit signal ends the script; once it runs, Tesk is asked to quit instead,
# with the same signal. Tesk runs in a session of its own, so this is the only way a Ctrl-C here
# or the terminal's closing reaches it: one request, not the terminal's and the script's both.
tesk_pid=""
on_quit_signal() {
  if [[ -n "$tesk_pid" ]]; then kill "-$1" "$tesk_pid" 2>/dev/null || true; else exit "$2"; fi
}
trap 'on_quit_signal INT 130' INT
trap 'on_quit_signal TERM 143' TERM
trap 'on_quit_signal HUP 129' HUP

# Runs a program for the session in a session of its own (so a Ctrl-C reaches Tesk alone, and
# Tesk can still close its window and audio device before the program goes), stopped at the end.
start_for_session() {
  setsid "$@" >/dev/null 2>&1 &
  at_exit+=("kill $! 2>/dev/null; wait $! 2>/dev/null")
}

start_display_if_needed() {
  local why="no DISPLAY"
  if [[ -n "${DISPLAY:-}" ]]; then
    xdpyinfo >/dev/null 2>&1 && return 0
    # A DISPLAY left over from another session (an ssh login, a display server that has gone).
    why="the display $DISPLAY cannot be opened"
  fi

  local n=96
  while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done

  # Room for Tesk's 960x812 window with its title bar.
  echo "$why: starting Tesk on a virtual display (Xvfb :$n, 1920x1080)"
  start_for_session Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp
  export DISPLAY=":$n"

  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the virtual display did not start" >&2
  exit 1
}

audio_device_present() {
  jack_lsp >/dev/null 2>&1 && return 0
  [[ -r /proc/asound/cards ]] && grep -q '^ *[0-9]' /proc/asound/cards
}

# The standalone keeps its audio device in its settings file; the dummy server is chosen there
# for this session. A user's own file gets its audio device back when Tesk has quit, and keeps
# everything Tesk wrote meanwhile.
jack_setup='<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="256"/></VALUE>'
own_setup="$settings.audio-before-session"

swap_audio_setup() {   # puts the given audioSetup element ("": none) in; prints the one taken out
  python3 - "$settings" "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
path, setup = sys.argv[1], sys.argv[2]
tree = ET.parse(path)
root = tree.getroot()
old = root.find("VALUE[@name='audioSetup']")
if old is not None:
    old.tail = None
    sys.stdout.write(ET.tostring(old, encoding="unicode"))
    root.remove(old)
if setup:
    root.append(ET.fromstring(setup))
tree.write(path, encoding="UTF-8", xml_declaration=True)
PY
}

give_back_own_audio_setup() {
  swap_audio_setup "$(cat "$own_setup")" >/dev/null
  rm -f "$own_setup"
}

choose_jack_for_session() {
  mkdir -p "$(dirname "$settings")"

  if [[ ! -e "$settings" ]]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  %s\n</PROPERTIES>\n' "$jack_setup" >"$settings"
    echo "selected it for Tesk in $settings"
    return 0
  fi

  local own
  if ! own=$(swap_audio_setup "$jack_setup" 2>/dev/null); then
    echo "$settings could not be read: if Tesk shows no device, choose JACK in its Options menu"
    return 0
  fi

  printf '%s' "$own" >"$own_setup"
  at_exit+=(give_back_own_audio_setup)
  echo "selected it for this session; your own audio device in $settings comes back when Tesk quits"
}

start_audio_if_needed() {
  audio_device_present && return 0

  echo "no audio device found (no sound card, no JACK server): starting a JACK server on its dummy"
  echo "driver for this session (48 kHz, 256 samples) - Tesk runs, but nothing can be heard"
  start_for_session jackd --no-realtime -d dummy -r 48000 -p 256

  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  if ! jack_lsp >/dev/null 2>&1; then
    echo "the JACK server did not start: Tesk runs without an audio device" >&2
    return 0
  fi

  choose_jack_for_session
}

run_tesk() {
  if [[ -n "${TESK_UI_URL:-}" ]]; then echo "the editor's page: $TESK_UI_URL"; fi
  echo "starting Tesk; its log: ${TESK_LOG_FILE:-$HOME/.config/MOLV Tesk/logs/tesk.log}"
  # What the libraries Tesk uses (audio, GTK, WebKit) print goes to a file, not over this terminal.
  echo "the libraries' own output: $PWD/build/tesk-output.txt"
  setsid "$tesk_standalone" </dev/null >"build/tesk-output.txt" 2>&1 &
  tesk_pid=$!

  local status
  while :; do
    status=0
    wait "$tesk_pid" || status=$?
    kill -0 "$tesk_pid" 2>/dev/null || break
  done

  tesk_pid=""
  if ((status != 0)); then
    echo "Tesk ended with status $status; the last of what it printed (build/tesk-output.txt):" >&2
    tail -n 3 build/tesk-output.txt >&2
  fi
  return "$status"
}

bash scripts/install-deps.sh
bash scripts/build.sh Tesk_Standalone
source build/artefacts.sh     # tesk_standalone: where the build put Tesk, written by CMake

# What the session needs besides Tesk, each started here and undone when it ends.
start_display_if_needed
start_audio_if_needed
run_tesk
