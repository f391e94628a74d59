#!/usr/bin/env bash
# Takes pictures of the page in the real web view under Xvfb: the main window and the
# Automations tab in their states (signed out and in, failures, waits, update states,
# every run-command mode, long and empty lists) and the question windows, each in the
# dark and the light theme. The states the program
# cannot reach without the service are scripted replies on the bridge (see
# tests/screenshots/page_screenshots.cpp).
#   scripts/screenshots.sh [BUILD_DIR]   ->  BUILD_DIR/screenshots/*.png
set -euo pipefail
build=${1:-build}
out="$build/screenshots"
cmake --build "$build" --target page_screenshots >/dev/null
rm -rf "$out"
NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$build/tests/page_screenshots" "$out"
