#!/usr/bin/env bash
# Builds what the sample needs (the plug-in with its resources and the material library
# stand-in, the headless host and the scene generator; not the tests), writes a sample scene
# and imports it: the console, then the object tree, are printed; the document is saved to
# build/sample/sample.json. Extra arguments go to the headless host (for example --script FILE
# or --progress).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target VARKO_import_r26 VARKO_import_r26_res VARKO_melange c4d_headless varko_scene_gen

mkdir -p build/sample
document=build/sample/sample.json
rm -f "$document"
./build/tests/support/varko_scene_gen --out build/sample/sample.VARKO
status=0
./build/host/headless/c4d_headless --prefs build/sample/prefs.json \
  --import build/sample/sample.VARKO --tree --save "$document" "$@" || status=$?
if [ -f "$document" ]; then
  echo "The document was saved to $(pwd)/$document"
else
  echo "No document was saved (the headless host ended with exit code $status)"
fi
exit "$status"
