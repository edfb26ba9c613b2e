#!/usr/bin/env bash
# Configures and builds into build/ (Release, Ninja, ccache). Extra arguments name targets.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$(dirname "$PWD")"
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${TESK_CMAKE_ARGS[@]:-}" >/dev/null
if (($#)); then
  cmake --build build --parallel "$jobs" --target "$@"
else
  cmake --build build --parallel "$jobs"
fi
