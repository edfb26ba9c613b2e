#!/usr/bin/env bash
# Installs Tesk for the current user, without root: the plug-in Tesk.vst3 (with its helper
# programs and its editor page inside) into ~/.vst3, and the standalone application with its
# helper programs and its page into ~/.local/lib/tesk, started as ~/.local/bin/Tesk.
#   bash scripts/install.sh              build and install (again: replaces the installed copy)
#   bash scripts/install.sh --no-build   install what the build folder holds, without building
#   bash scripts/install.sh --remove     remove what it installed
# TESK_BUILD_DIR names the build folder (default: build).
# Tesk's own files (chains, catalogue, log) stay in ~/.config/MOLV Tesk either way.
set -euo pipefail
cd "$(dirname "$0")/.."

vst3_folder="$HOME/.vst3"
program_folder="$HOME/.local/lib/tesk"
program_link="$HOME/.local/bin/Tesk"

remove_installed() {
  rm -rf "$vst3_folder/Tesk.vst3" "$program_folder"
  if [[ -L "$program_link" ]]; then rm -f "$program_link"; fi
}

build_dir=${TESK_BUILD_DIR:-build}
case "${1:-}" in
  --remove)
    remove_installed
    echo "removed $vst3_folder/Tesk.vst3, $program_folder and $program_link"
    exit 0 ;;
  --no-build) ;;
  "")
    bash scripts/install-deps.sh
    bash scripts/build.sh Tesk_VST3 Tesk_Standalone ;;
  *)
    echo "usage: bash scripts/install.sh [--no-build | --remove]" >&2
    exit 2 ;;
esac

source "$build_dir/artefacts.sh"  # tesk_standalone, tesk_vst3_bundle: written by CMake
programs_built=$(dirname "$tesk_standalone")
mkdir -p "$vst3_folder" "$program_folder" "$(dirname "$program_link")"

# A copy beside the old one first, so a host never finds half a bundle.
rm -rf "$vst3_folder/.Tesk.vst3.new"
cp -a "$tesk_vst3_bundle" "$vst3_folder/.Tesk.vst3.new"
rm -rf "$vst3_folder/Tesk.vst3"
mv "$vst3_folder/.Tesk.vst3.new" "$vst3_folder/Tesk.vst3"

for program in Tesk TeskScanner TeskWebView; do
  if [[ -f "$programs_built/$program" ]]; then
    install -m 755 "$programs_built/$program" "$program_folder/$program"
  fi
done
rm -rf "$program_folder/page"
cp -R "$programs_built/page" "$program_folder/page"
ln -sfn "$program_folder/Tesk" "$program_link"

echo "installed the plug-in:  $vst3_folder/Tesk.vst3"
echo "installed the program:  $program_link -> $program_folder/Tesk"
if [[ ":$PATH:" != *":$HOME/.local/bin:"* ]]; then
  echo "note: ~/.local/bin is not on your PATH; start Tesk as $program_link"
fi
