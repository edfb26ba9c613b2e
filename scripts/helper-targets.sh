#!/usr/bin/env bash
# Prints the build targets of the helper programs Tesk starts (those that exist in this tree).
cd "$(dirname "$0")/.."
[[ -f scanner/CMakeLists.txt ]] && echo -n "TeskScanner "
[[ -f plugin/platform/webview/CMakeLists.txt ]] && echo -n "TeskWebView "
echo
