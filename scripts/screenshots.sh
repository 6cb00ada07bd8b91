#!/usr/bin/env bash
# Draws the pictures of the user guide from the demo: the filter dialog, the list of payables,
# the form page of an apportioned payable, the report "Rateio por cliente" and its PDF, a split
# model offered and previewed, a pasted split's preview and the models dialog, as
# docs/images/{filtro,lista,formulario,rateio-cliente,rateio-cliente-pdf,modelo,colar,modelos}.png
# (or into the folder given). Runs off-screen; needs no display.
#   scripts/screenshots.sh [FOLDER]
# PAG_SKIP_DEPS=1 skips the package check, PAG_SKIP_BUILD=1 the build (the test suite uses both).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/demo.sh

out=${1:-docs/images}
[ "${PAG_SKIP_DEPS:-}" = 1 ] || scripts/deps.sh
if [ "${PAG_SKIP_BUILD:-}" = 1 ]; then
    build=${PAG_BUILD_DIR:-build}
else
    demo_build
fi
# the pictures show no password; any will do for this throw-away demo
if [ -z "${PAG_PASSWORD:-}" ]; then
    PAG_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
fi
export PAG_PASSWORD

work=$(mktemp -d)
cleanup() {
    demo_stop_server
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
demo_server "$build/bin" "$work" >/dev/null
demo_pictures "$build/bin" "$work/images"
demo_report_pictures "$build/bin" "$work/images"
mkdir -p "$out"
for p in filtro lista formulario rateio-cliente rateio-cliente-pdf modelo colar modelos; do
    if [ ! -s "$work/images/$p.png" ]; then
        echo "screenshots.sh: $p.png não foi desenhada" >&2
        exit 1
    fi
    # smaller files: PNG recompressed when optipng is there
    if command -v optipng >/dev/null; then optipng -quiet -o2 "$work/images/$p.png"; fi
    cp "$work/images/$p.png" "$out/$p.png"
    echo "$out/$p.png"
done
