#!/usr/bin/env bash
# Builds the plug-in and the headless host and runs the main job in it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

mkdir -p build/sample
./build/host/headless/c4d_headless --prefs build/sample/prefs.json "$@"
