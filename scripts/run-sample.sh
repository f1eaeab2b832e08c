#!/usr/bin/env bash
# Builds the plug-in and the headless host, writes a sample scene and imports it: the console,
# then the object tree, are printed; the document is saved to build/sample/sample.json.
# Extra arguments go to the headless host (for example --script FILE or --progress).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

mkdir -p build/sample
./build/tests/support/varko_scene_gen --out build/sample/sample.VARKO
./build/host/headless/c4d_headless --prefs build/sample/prefs.json \
  --import build/sample/sample.VARKO --tree --save build/sample/sample.json "$@"
