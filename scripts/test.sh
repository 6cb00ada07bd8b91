#!/usr/bin/env bash
# The test command: dependencies, configure, build, a throw-away PostgreSQL cluster, ctest.
# Returns ctest's status. Extra arguments go to ctest (e.g. -R Demo).
# The suite runs twice: on the normal build and on the sanitizer build (ASan+UBSan, with the
# fuzz targets); PAG_SANITIZE=0 leaves the second out for a quick local run (CI keeps it).
# Then the server's tests run once more against the server's programs built with
# ThreadSanitizer (build-tsan); PAG_TSAN=0 leaves that out.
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

# --- sanitizer build: ASan+UBSan with clang, fuzz targets included (PAG_SANITIZE=0: none) ---
sanitize=${PAG_SANITIZE:-1}
if [ "$sanitize" = 1 ]; then
    if [ -n "${PAG_BUILD_DIR:-}" ]; then
        cmake --preset asan -B "$PAG_BUILD_DIR-asan"
        cmake --build "$PAG_BUILD_DIR-asan" -j "$jobs"
        ctest_asan_where=(--test-dir "$PAG_BUILD_DIR-asan")
    else
        cmake --preset asan
        cmake --build --preset asan -j "$jobs"
        ctest_asan_where=(--preset asan)
    fi
    # Reports with their stacks; Qt's and fontconfig's own leaks are suppressed, none of ours.
    export UBSAN_OPTIONS=print_stacktrace=1
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
fi
# --- end of the sanitizer build ---

# --- ThreadSanitizer build: only the server's programs, for the server's tests (PAG_TSAN=0: none) ---
tsan=${PAG_TSAN:-1}
if [ "$tsan" = 1 ]; then
    if [ -n "${PAG_BUILD_DIR:-}" ]; then
        cmake --preset tsan -B "$PAG_BUILD_DIR-tsan"
        cmake --build "$PAG_BUILD_DIR-tsan" -j "$jobs" --target pag-appserver pag-db pagctl
        tsan_bin=$PAG_BUILD_DIR-tsan/bin
    else
        cmake --preset tsan
        cmake --build --preset tsan -j "$jobs"
        tsan_bin=$PWD/build-tsan/bin
    fi
fi
# --- end of the ThreadSanitizer build ---

# --- a temporary folder of the run's own: whatever the tests leave in it fails the run ---
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/pag-test-run.XXXXXX")
# Qt makes its runtime folder in TMPDIR when there is none: programs the tests start outside a
# test program's own folder get one that is not counted.
run_xdg=$(mktemp -d "${TMPDIR:-/tmp}/pag-test-xdg.XXXXXX")
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$run_xdg}
# Entries the run left in its temporary folder, one per line.
leftovers() {
    find "$run_tmp" -mindepth 1 -maxdepth 1 -printf '  %f\n'
}
# --- end of the temporary folder ---

# shellcheck source=scripts/pg-cluster.sh
source scripts/pg-cluster.sh
# shellcheck source=scripts/ha-cluster.sh
source scripts/ha-cluster.sh
pgdir=$(mktemp -d /tmp/pag-test-pg.XXXXXX)
hadir=$(mktemp -d /tmp/pag-test-ha.XXXXXX)
xdir=$(mktemp -d /tmp/pag-test-x.XXXXXX)
xserver=""
wm=""
cleanup() {
    pg_cluster_stop
    rm -rf "$pgdir"
    ha_cluster_stop
    rm -rf "$hadir"
    # the window manager, then the X server
    for p in $wm $xserver; do
        if kill -0 "$p" 2>/dev/null; then
            kill -TERM "$p" 2>/dev/null || true
            wait "$p" 2>/dev/null || true
        fi
    done
    rm -rf "$xdir"
    rm -rf "$run_tmp" "$run_xdg"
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
# PostgreSQL with a standby that takes over, for the failover tests (label ha)
if ! ha_cluster_start "$hadir" 2; then
    if [ "${PAG_SKIP_PG:-}" != 1 ]; then
        echo "test.sh: o PostgreSQL com failover não iniciou (PAG_SKIP_PG=1 roda só o SQLite)" >&2
        exit 1
    fi
    echo "test.sh: PAG_SKIP_PG=1: os testes de failover serão ignorados" >&2
    ha_cluster_stop
fi

# Real X servers, each with its window manager, for the sessions driven through X (label x11):
# Xvfb picks a free display itself (other runs may hold some), openbox manages its windows. No
# key repeat: on a loaded machine xdotool can be held up between a key's press and its release.
# The sessions run one at a time on each server, the servers side by side (PAG_X_SERVERS, 3).
x_servers=${PAG_X_SERVERS:-3}
displays=()
start_x() {
    local k=$1 d=""
    mkfifo "$xdir/display$k"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -ardelay 60000 3>"$xdir/display$k" \
        >"$xdir/xvfb$k.log" 2>&1 &
    xserver="$xserver $!"
    if ! read -r -t 30 d <"$xdir/display$k" || [ -z "$d" ]; then
        echo "test.sh: o Xvfb não iniciou:" >&2
        cat "$xdir/xvfb$k.log" >&2
        exit 1
    fi
    DISPLAY=":$d" openbox --sm-disable >"$xdir/openbox$k.log" 2>&1 &
    wm="$wm $!"
    # the sessions need its focus handling: wait for it as long as a loaded machine may take
    for _ in $(seq 1 600); do
        if DISPLAY=":$d" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            displays+=(":$d")
            return 0
        fi
        sleep 0.1
    done
    echo "test.sh: o openbox não iniciou:" >&2
    cat "$xdir/openbox$k.log" >&2
    exit 1
}
for k in $(seq 1 "$x_servers"); do
    start_x "$k"
done
export DISPLAY=${displays[0]}

# One pass of the suite over the ctest arguments given: every test but the X sessions at once,
# and beside them the X sessions split among the X servers (every Nth by number), one at a time
# on each; the sessions' output follows the rest. Non-zero when any test failed.
run_pass() {
    local pass=0 k=0 pids=()
    for d in "${displays[@]}"; do
        k=$((k + 1))
        DISPLAY=$d TMPDIR=$run_tmp ctest "$@" -L '^x11$' -I "$k,,${#displays[@]}" -j 1 \
            >"$xdir/sessions$k.log" 2>&1 &
        pids+=($!)
    done
    TMPDIR=$run_tmp ctest "$@" -LE '^x11$' -j "$jobs" || pass=1
    k=0
    for p in "${pids[@]}"; do
        k=$((k + 1))
        wait "$p" || pass=1
        echo "test.sh: sessões sob X no servidor ${displays[$((k - 1))]}" >&2
        cat "$xdir/sessions$k.log"
    done
    return "$pass"
}

status=0
run_pass "${ctest_where[@]}" --output-on-failure "$@" || status=1

# --- the whole suite again on the sanitizer build ---
if [ "$sanitize" = 1 ]; then
    echo "test.sh: a suíte no build com ASan+UBSan (build-asan)" >&2
    # The table of ways out (every way × both answers × both window states, a real session
    # each) runs once, on the first build: the same code runs under the sanitizers in the other
    # X sessions and off-screen, and the table alone would double the run's length.
    # The failover tests (label ha) run once too: they test the database set, not our memory.
    PAG_TEST_HA_URL="" run_pass "${ctest_asan_where[@]}" --output-on-failure \
        -E '^Table/WaysOut\.' "$@" || status=1
fi
# --- end of the sanitizer run ---

# --- the server's tests (label server) against the ThreadSanitizer programs ---
# The test programs themselves stay uninstrumented: this clang's ThreadSanitizer breaks on
# the way Qt starts a process. Races inside Qt, GLib and the database libraries, whose locks
# it cannot see, are left out (ignore_noninstrumented_modules); a report fails the test.
if [ "$tsan" = 1 ]; then
    echo "test.sh: os testes do servidor com ThreadSanitizer (build-tsan)" >&2
    TMPDIR=$run_tmp PAG_TEST_BIN_DIR=$tsan_bin \
        TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:ignore_noninstrumented_modules=1:atexit_sleep_ms=0:second_deadlock_stack=1" \
        ctest "${ctest_where[@]}" -L '^server$' -j "$jobs" --output-on-failure "$@" || status=$?
fi
# --- end of the ThreadSanitizer run ---

# --- nothing left behind in the temporary folder ---
left=$(leftovers)
if [ -n "$left" ]; then
    echo "test.sh: os testes deixaram na pasta temporária:" >&2
    echo "$left" >&2
    [ "$status" -ne 0 ] || status=1
fi
# --- end of the check ---
exit "$status"
