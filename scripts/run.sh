#!/usr/bin/env bash
# Installs what is missing, builds Tesk and its helpers, and starts the standalone application.
# On a machine without a display Tesk gets a virtual one; without an audio device (no sound
# card, no JACK server) it gets a JACK server on its dummy driver. Whatever was started for Tesk
# is stopped when Tesk quits (close its window, or Ctrl-C here).
# Extra VST3 folders: choose them in Tesk, or list them in ~/.config/MOLV Tesk/scan-paths.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh Tesk_Standalone

app=build/Tesk_artefacts/Release/Standalone/Tesk
settings="$HOME/.config/Tesk.settings"

# What this session started for Tesk, stopped in reverse order when the script ends. Each runs
# in a session of its own, so a Ctrl-C reaches Tesk alone and Tesk can still close its window
# and its audio device before they go.
started=()
stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
}
trap stop_started EXIT

start_in_background() {
  setsid "$@" >/dev/null 2>&1 &
  started+=($!)
}

start_display_if_needed() {
  [[ -n "${DISPLAY:-}" ]] && return 0

  local n=96
  while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done

  # Room for Tesk's 960x812 window with its title bar.
  echo "no DISPLAY: starting Tesk on a virtual display (Xvfb :$n, 1920x1080)"
  start_in_background Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp
  export DISPLAY=":$n"

  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the virtual display did not start" >&2
  exit 1
}

audio_device_present() {
  jack_lsp >/dev/null 2>&1 && return 0
  [[ -r /proc/asound/cards ]] && grep -q '^ *[0-9]' /proc/asound/cards
}

start_audio_if_needed() {
  audio_device_present && return 0

  echo "no audio device found (no sound card, no JACK server): starting a JACK server on its dummy"
  echo "driver for this session (48 kHz, 256 samples) - Tesk runs, but nothing can be heard"
  start_in_background jackd --no-realtime -d dummy -r 48000 -p 256

  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  if ! jack_lsp >/dev/null 2>&1; then
    echo "the JACK server did not start: Tesk runs without an audio device" >&2
    return 0
  fi

  if [[ ! -e "$settings" ]]; then
    mkdir -p "$(dirname "$settings")"
    cat >"$settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML
    echo "selected it for Tesk in $settings"
  else
    echo "your $settings is kept: if Tesk shows no device, choose JACK in its Options menu"
  fi
}

run_tesk() {
  "$app" &
  local tesk=$! status=0

  # A Ctrl-C or kill of this script asks Tesk to quit, as closing its window does.
  trap 'kill -INT "$tesk" 2>/dev/null || true' INT TERM

  while :; do
    status=0
    wait "$tesk" || status=$?
    kill -0 "$tesk" 2>/dev/null || break
  done

  trap - INT TERM
  return "$status"
}

start_display_if_needed
start_audio_if_needed
run_tesk
