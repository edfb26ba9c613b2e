#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite under a virtual
# display. Extra arguments go to ctest (for example: -L engine).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

display=:96
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
