#!/usr/bin/env bash
# The benchmark command: build, a throw-away PostgreSQL cluster, then every bench_* program
# (or the ones named: scripts/bench.sh bench_filter). Each prints its ratios at the end.
#   PAG_BENCH_PG_INSTALLMENTS  installments generated on PostgreSQL (default 700000)
#   PAG_SKIP_PG=1              SQLite only
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=${PAG_JOBS:-$(nproc)}
build=${PAG_BUILD_DIR:-build}
if [ -n "${PAG_BUILD_DIR:-}" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j "$jobs"
else
    cmake --preset default
    cmake --build --preset default -j "$jobs"
fi

if [ "${PAG_SKIP_PG:-}" != 1 ]; then
    # shellcheck source=scripts/pg-cluster.sh
    source scripts/pg-cluster.sh
    pgdir=$(mktemp -d /tmp/pag-bench-pg.XXXXXX)
    cleanup() {
        pg_cluster_stop
        rm -rf "$pgdir"
    }
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    pg_cluster_start "$pgdir"
    export PAG_BENCH_PG_URL=$PAG_TEST_PG_URL
    export PAG_BENCH_PG_INSTALLMENTS=${PAG_BENCH_PG_INSTALLMENTS:-700000}
fi

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
    for p in "$build"/bin/bench_*; do programs+=("$(basename "$p")"); done
fi
for p in "${programs[@]}"; do
    echo "== $p"
    if [ "$p" = bench_ha ]; then
        # its own set: a primary and two standbys with automatic failover
        if [ "${PAG_SKIP_PG:-}" = 1 ]; then
            echo "PAG_SKIP_PG=1: ignorado"
            continue
        fi
        scripts/ha-cluster.sh -n 3 "$build/bin/$p"
    else
        "$build/bin/$p"
    fi
done
