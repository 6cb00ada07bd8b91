#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for tests, sourced by test.sh:
#   pg_cluster_start DIR   initdb into DIR, start on 127.0.0.1 and a free port, export
#                          PAG_TEST_PG_URL
#   pg_cluster_stop        stop it (safe to call more than once)
# PostgreSQL refuses to run as root: as root, the cluster runs as the postgres user.

# shellcheck source=scripts/lib/pg.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/pg.sh"

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
PG_CLUSTER_DIR=""

pg_as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

pg_cluster_start() {
    local dir=$1
    if [ ! -x "$PG_BIN/initdb" ]; then
        echo "pg-cluster: $PG_BIN/initdb não encontrado; instale o pacote postgresql" >&2
        return 1
    fi
    pg_own_dir pg-cluster "$dir" || return 1
    PG_CLUSTER_DIR=$dir
    # Trust only on this private cluster, which listens on loopback alone.
    pg_as_owner "$PG_BIN/initdb" -D "$dir/data" -U pag -A trust -E UTF8 --no-locale \
        --no-sync >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        return 1
    }
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
max_connections = 400
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    local port attempt
    for attempt in $(seq 1 30); do
        port=$((20000 + RANDOM % 40000))
        pg_port_free "$port" || continue
        if pg_as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "-p $port" \
            -w -t 60 start >/dev/null; then
            export PAG_TEST_PG_URL="postgresql://pag@127.0.0.1:$port/postgres"
            echo "pg-cluster: PostgreSQL de teste em 127.0.0.1:$port" >&2
            return 0
        fi
    done
    echo "pg-cluster: não foi possível iniciar o PostgreSQL de teste" >&2
    tail -n 20 "$dir/server.log" >&2 || true
    return 1
}

pg_cluster_stop() {
    if [ -n "$PG_CLUSTER_DIR" ] && [ -f "$PG_CLUSTER_DIR/data/postmaster.pid" ]; then
        pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_CLUSTER_DIR/data" -m immediate -w stop \
            >/dev/null 2>&1 || true
    fi
    PG_CLUSTER_DIR=""
}
