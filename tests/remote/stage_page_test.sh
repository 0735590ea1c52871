#!/usr/bin/env bash
# The stage page in headless Chromium (Debian's chromium, driven by playwright-core from npm,
# installed here into a folder of the build). Skipped (77) when node, npm, chromium or the npm
# package cannot be had.
#   stage_page_test.sh <driver> <node folder> <script>
set -u
driver="$1"; nodedir="$2"; script="$3"
for tool in node npm /usr/bin/chromium; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ ! -d "$nodedir/node_modules/playwright-core" ]; then
    mkdir -p "$nodedir"
    (cd "$nodedir" && timeout 300 npm install --no-audit --no-fund --silent --prefix "$nodedir" playwright-core@1.66.0) \
        || { echo "SKIP: npm could not install playwright-core"; exit 77; }
fi
exec timeout 120 node "$script" "$driver" "$nodedir/node_modules"
