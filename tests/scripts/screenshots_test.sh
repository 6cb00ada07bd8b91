#!/usr/bin/env bash
# scripts/screenshots.sh draws its pictures from a fresh demo into a folder of its own:
# each a PNG of a plausible size. Everything it made goes away, pass or fail.
#   screenshots_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Qt makes a runtime folder in TMPDIR when there is none: give it one that goes with $out
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$out/run"
    export XDG_RUNTIME_DIR=$out/run
fi

PAG_SKIP_DEPS=1 PAG_SKIP_BUILD=1 PAG_BUILD_DIR=$build "$src/scripts/screenshots.sh" "$out/images"

status=0
for p in filtro lista formulario rateio-cliente rateio-cliente-pdf modelo colar modelos; do
    f="$out/images/$p.png"
    if [ ! -s "$f" ]; then
        echo "falta $p.png" >&2
        status=1
        continue
    fi
    if [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
        echo "$p.png não é PNG" >&2
        status=1
        continue
    fi
    # width and height from the IHDR chunk
    w=$((16#$(od -An -tx1 -j16 -N4 "$f" | tr -d ' \n')))
    h=$((16#$(od -An -tx1 -j20 -N4 "$f" | tr -d ' \n')))
    if [ "$w" -lt 400 ] || [ "$h" -lt 200 ]; then
        echo "$p.png pequena demais: ${w}x$h" >&2
        status=1
    fi
done
exit "$status"
