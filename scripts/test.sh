#!/usr/bin/env bash
# The test command: dependencies, configure, build, a throw-away PostgreSQL cluster, ctest.
# Returns ctest's status. Extra arguments go to ctest (e.g. -R Demo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=${PAG_JOBS:-$(nproc)}
cmake --preset default
cmake --build --preset default -j "$jobs"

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
ctest --preset default -j "$jobs" --output-on-failure "$@" || status=$?
exit "$status"
