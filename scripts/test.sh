#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite under a virtual
# display. Extra arguments go to ctest (for example: -L engine).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

# A virtual display of our own, on the first free display number from :96 on.
n=96
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$n"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "the virtual display did not start"; exit 1; }

cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
