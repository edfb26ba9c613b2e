#!/usr/bin/env bash
# Configures and builds into build/ (Release, Ninja, ccache). Arguments name targets (default:
# everything); TESK_BUILD_JOBS caps the parallel compiles (default: one per core). The
# compiler's output goes to build/build.log and is shown when the build fails; meanwhile a line
# says how far the build is at every tenth of the way.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$(dirname "$PWD")"
mkdir -p build

[[ -f build/CMakeCache.txt ]] || echo "configuring the build (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >build/configure.log 2>&1 || { cat build/configure.log; exit 1; }

targets=()
for t in "$@"; do targets+=(--target "$t"); done

# Ninja numbers its steps "[done/total]". Read line by line as they come (awk would wait for
# a whole block of output).
show_progress() {
  local line finished total tenth shown=0
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    tenth=$((finished * 10 / total))
    if ((tenth > shown)); then
      shown=$tenth
      echo "building: $((tenth * 10))% ($finished of $total steps)"
    fi
  done
}

start=$SECONDS
echo "building (a first build takes minutes; the compiler's output goes to build/build.log)"
if ! cmake --build build --parallel "${TESK_BUILD_JOBS:-$(nproc)}" "${targets[@]}" 2>&1 | tee build/build.log | show_progress; then
  grep -E -B2 -A12 'error|FAILED' build/build.log | tail -n 150
  echo "build failed (whole log: build/build.log)"
  exit 1
fi
echo "built in $((SECONDS - start)) s"
