#!/usr/bin/env bash
# Configures and builds into build/ (Release, Ninja, ccache). Arguments name targets (default:
# everything); TESK_BUILD_JOBS caps the parallel compiles (default: one per core). The
# compiler's output goes to build/build.log and is shown when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$(dirname "$PWD")"
mkdir -p build

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >build/configure.log 2>&1 || { cat build/configure.log; exit 1; }

targets=()
for t in "$@"; do targets+=(--target "$t"); done

start=$SECONDS
if ! cmake --build build --parallel "${TESK_BUILD_JOBS:-$(nproc)}" "${targets[@]}" >build/build.log 2>&1; then
  grep -E -B2 -A12 'error|FAILED' build/build.log | tail -n 150
  echo "build failed (whole log: build/build.log)"
  exit 1
fi
echo "built in $((SECONDS - start)) s"
