#!/usr/bin/env bash
# Installs what is missing, builds Tesk and its helpers, and starts the standalone application.
# Extra VST3 folders: choose them in Tesk, or list them in ~/.config/MOLV Tesk/scan-paths.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh Tesk_Standalone $(bash scripts/helper-targets.sh)

app=build/Tesk_artefacts/Release/Standalone/Tesk

# --- The editor's page -------------------------------------------------------------------------
# The maker's page cannot be reached from here: serve the test page on loopback (it stops with
# Tesk) and point Tesk at it, unless TESK_UI_URL already names a page.
if [[ -z "${TESK_UI_URL:-}" ]]; then
  eval "$(bash scripts/serve-page.sh $$)"
  echo "the editor's page: $TESK_UI_URL"
fi
# ------------------------------------------------------------------------------------------------

if [[ -z "${DISPLAY:-}" ]]; then
  echo "no DISPLAY: starting Tesk on a virtual display (Xvfb :97)"
  Xvfb :97 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  export DISPLAY=:97
  sleep 1
fi
exec "$app"
