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
cleanup() {
    pg_cluster_stop
    rm -rf "$pgdir"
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

status=0
ctest "${ctest_where[@]}" -j "$jobs" --output-on-failure "$@" || status=$?
exit "$status"
