#!/usr/bin/env bash
# The test command: dependencies, configure, build, a throw-away PostgreSQL cluster, ctest.
# Returns ctest's status. Extra arguments go to ctest (e.g. -R Demo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=${PAG_JOBS:-$(nproc)}
# PAG_BUILD_DIR builds and tests elsewhere than the preset's build/ (same options).
if [ -n "${PAG_BUILD_DIR:-}" ]; then
    cmake -S . -B "$PAG_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$PAG_BUILD_DIR" -j "$jobs"
    ctest_where=(--test-dir "$PAG_BUILD_DIR")
else
    cmake --preset default
    cmake --build --preset default -j "$jobs"
    ctest_where=(--preset default)
fi

# shellcheck source=scripts/pg-cluster.sh
source scripts/pg-cluster.sh
pgdir=$(mktemp -d /tmp/pag-test-pg.XXXXXX)
xdir=$(mktemp -d /tmp/pag-test-x.XXXXXX)
xserver=""
wm=""
cleanup() {
    pg_cluster_stop
    rm -rf "$pgdir"
    # the window manager, then the X server
    for p in $wm $xserver; do
        if kill -0 "$p" 2>/dev/null; then
            kill -TERM "$p" 2>/dev/null || true
            wait "$p" 2>/dev/null || true
        fi
    done
    rm -rf "$xdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if ! pg_cluster_start "$pgdir"; then
    if [ "${PAG_SKIP_PG:-}" != 1 ]; then
        echo "test.sh: o PostgreSQL de teste não iniciou (PAG_SKIP_PG=1 roda só o SQLite)" >&2
        exit 1
    fi
    echo "test.sh: PAG_SKIP_PG=1: os testes em PostgreSQL serão ignorados" >&2
    unset PAG_TEST_PG_URL
fi

# A real X server with a window manager for the sessions driven through X (label x11): Xvfb
# picks a free display itself (other runs may hold some), openbox manages its windows.
mkfifo "$xdir/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$xdir/display" >"$xdir/xvfb.log" 2>&1 &
xserver=$!
display=""
if read -r -t 30 display <"$xdir/display" && [ -n "$display" ]; then
    export DISPLAY=":$display"
    openbox --sm-disable >"$xdir/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
else
    echo "test.sh: o Xvfb não iniciou:" >&2
    cat "$xdir/xvfb.log" >&2
    exit 1
fi

status=0
ctest "${ctest_where[@]}" -j "$jobs" --output-on-failure "$@" || status=$?
exit "$status"
