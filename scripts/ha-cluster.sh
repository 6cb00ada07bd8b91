#!/usr/bin/env bash
# A throw-away PostgreSQL 15 set with automatic failover (pg_auto_failover: a monitor and
# NODES nodes, one primary and synchronous standbys) on loopback and free ports, for tests and
# benchmarks. Sourced (by test.sh):
#   ha_cluster_start DIR [NODES]   monitor and nodes (default 2) in DIR; exports
#                                  PAG_TEST_HA_URL (every node, read-write), PAG_TEST_HA_NODES
#                                  ("PORT=DATADIR ..."), PAG_TEST_HA_MONITOR (the monitor's URL)
#   ha_cluster_stop                stop it (safe to call more than once)
# Or run: scripts/ha-cluster.sh [-n NODES] COMMAND ARGS... runs the command with the set up
# and stops it whatever happens (the command's status is the script's).
# The monitor's health checks are set to notice a lost primary in about two seconds (the
# defaults take about half a minute); docs/operations.md gives the settings of a real site.
# PostgreSQL refuses to run as root: as root, the set runs as the postgres user.

# shellcheck source=scripts/lib/pg.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/pg.sh"

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
HA_DIR=""
HA_PIDS=()

# The command line that runs "$@" as the set's owner, in its environment.
ha_owner_cmd() {
    HA_CMD=()
    [ "$(id -u)" -ne 0 ] || HA_CMD=(runuser -u postgres --)
    HA_CMD+=(env "XDG_CONFIG_HOME=$HA_DIR/config" "XDG_DATA_HOME=$HA_DIR/share"
        "XDG_RUNTIME_DIR=$HA_DIR/run" "PATH=$PG_BIN:/usr/bin:/bin" "PG_CONFIG=$PG_BIN/pg_config"
        "$@")
}

ha_as_owner() {
    ha_owner_cmd "$@"
    "${HA_CMD[@]}"
}

# A free port not taken by this set already, below the kernel's range for outgoing
# connections (a client's port there can be taken between the look and the bind).
ha_free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 12000))
        case " ${HA_PORTS:-} " in *" $port "*) continue ;; esac
        pg_port_free "$port" || continue
        HA_PORTS="${HA_PORTS:-} $port"
        HA_PORT=$port
        return 0
    done
}

# `pg_autoctl run` of one data folder, in a session of its own (so that it and every process
# it starts can be stopped by its id).
ha_run() {
    local data=$1
    ha_owner_cmd pg_autoctl run --pgdata "$data"
    setsid "${HA_CMD[@]}" >>"$data.log" 2>&1 &
    HA_PIDS+=($!)
}

# Waits up to 30 s for the server at URL to answer.
ha_wait_answers() {
    for _ in $(seq 1 300); do
        psql -qtAX "$1" -c "SELECT 1" >/dev/null 2>&1 && break
        sleep 0.1
    done
}

# Waits until the monitor reports every node in a stable state (primary, secondary).
ha_wait_stable() {
    local nodes=$1 i
    for i in $(seq 1 600); do
        if [ "$(psql -qtAX "$PAG_TEST_HA_MONITOR" -c "SELECT count(*) FROM pgautofailover.current_state('default') WHERE current_group_state = assigned_group_state AND current_group_state IN ('primary', 'secondary')" 2>/dev/null)" = "$nodes" ]; then
            return 0
        fi
        sleep 0.1
    done
    echo "ha-cluster: os nós não chegaram a primário e secundários:" >&2
    ha_as_owner pg_autoctl show state --pgdata "$HA_DIR/monitor" >&2 || true
    return 1
}

ha_cluster_start() {
    local dir=$1 nodes=${2:-2} attempt
    # A port taken between the look and the bind fails a start: three tries from nothing.
    for attempt in 1 2 3; do
        ha_cluster_try "$dir" "$nodes" && return 0
        ha_cluster_stop
        find "$dir" -mindepth 1 -delete 2>/dev/null || true
        echo "ha-cluster: nova tentativa ($attempt de 3 falhou)" >&2
    done
    return 1
}

ha_cluster_try() {
    local dir=$1 nodes=$2
    if ! command -v pg_autoctl >/dev/null || [ ! -x "$PG_BIN/initdb" ]; then
        echo "ha-cluster: pg_autoctl ou $PG_BIN/initdb não encontrado; instale os pacotes" \
            "postgresql-15-auto-failover e pg-auto-failover-cli" >&2
        return 1
    fi
    pg_own_dir ha-cluster "$dir" || return 1
    HA_DIR=$dir
    HA_PORTS=""
    mkdir -p "$dir/run" && chmod 700 "$dir/run"
    [ "$(id -u)" -ne 0 ] || chown postgres: "$dir/run"
    local mport
    ha_free_port
    mport=$HA_PORT
    # Trust only on this private set, which listens on loopback alone.
    ha_as_owner pg_autoctl create monitor --pgdata "$dir/monitor" --pgport "$mport" \
        --pgctl "$PG_BIN/pg_ctl" --hostname 127.0.0.1 --auth trust --no-ssl \
        >"$dir/monitor.log" 2>&1 || {
        tail -n 20 "$dir/monitor.log" >&2
        return 1
    }
    ha_as_owner pg_autoctl config set --pgdata "$dir/monitor" postgresql.listen_addresses \
        127.0.0.1 >/dev/null
    ha_run "$dir/monitor"
    export PAG_TEST_HA_MONITOR="postgresql://autoctl_node@127.0.0.1:$mport/pg_auto_failover?sslmode=disable"
    ha_wait_answers "$PAG_TEST_HA_MONITOR"
    # Failover in seconds: health checks every second, a node unhealthy after two.
    psql -qX "postgresql://postgres@127.0.0.1:$mport/pg_auto_failover" >/dev/null <<'SQL' || return 1
ALTER SYSTEM SET pgautofailover.health_check_period = 1000;
ALTER SYSTEM SET pgautofailover.health_check_timeout = 1000;
ALTER SYSTEM SET pgautofailover.health_check_max_retries = 1;
ALTER SYSTEM SET pgautofailover.health_check_retry_delay = 500;
ALTER SYSTEM SET pgautofailover.node_considered_unhealthy_timeout = 2000;
ALTER SYSTEM SET pgautofailover.primary_demote_timeout = 5000;
ALTER SYSTEM SET pgautofailover.startup_grace_period = 2000;
SELECT pg_reload_conf();
SQL
    local hosts="" pairs="" port k
    for k in $(seq 1 "$nodes"); do
        ha_free_port
        port=$HA_PORT
        ha_as_owner pg_autoctl create postgres --pgdata "$dir/node$k" --pgport "$port" \
            --pgctl "$PG_BIN/pg_ctl" --listen 127.0.0.1 --hostname 127.0.0.1 --auth trust \
            --no-ssl --username pag --dbname postgres --name "node$k" \
            --monitor "$PAG_TEST_HA_MONITOR" >"$dir/node$k.log" 2>&1 || {
            tail -n 20 "$dir/node$k.log" >&2
            return 1
        }
        ha_run "$dir/node$k"
        hosts="$hosts${hosts:+,}127.0.0.1:$port"
        pairs="$pairs${pairs:+ }$port=$dir/node$k"
        if [ "$k" -eq 1 ]; then
            ha_wait_answers "postgresql://pag@127.0.0.1:$port/postgres"
            # The standbys copy these settings with the data. Without fsync a kill -9 of a
            # postmaster still loses nothing (the kernel keeps what was written); only the
            # whole machine's loss would.
            psql -qX "postgresql://pag@127.0.0.1:$port/postgres" >/dev/null <<'SQL' || return 1
ALTER SYSTEM SET fsync = off;
ALTER SYSTEM SET full_page_writes = off;
SELECT pg_reload_conf();
SQL
        fi
    done
    export PAG_TEST_HA_URL="postgresql://pag@$hosts/postgres?target_session_attrs=read-write"
    export PAG_TEST_HA_NODES=$pairs
    ha_wait_stable "$nodes" || return 1
    echo "ha-cluster: PostgreSQL com failover em $hosts (monitor 127.0.0.1:$mport)" >&2
}

ha_cluster_stop() {
    [ -n "$HA_DIR" ] || return 0
    local d p
    for d in "$HA_DIR"/node* "$HA_DIR/monitor"; do
        [ -d "$d" ] || continue
        ha_as_owner pg_autoctl stop --pgdata "$d" --immediate >/dev/null 2>&1 || true
    done
    for p in "${HA_PIDS[@]}"; do
        for _ in $(seq 1 50); do
            kill -0 "$p" 2>/dev/null || break
            sleep 0.1
        done
        # what did not stop: its whole session, by the id it was started with
        kill -KILL -- "-$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    # a supervisor that did not stop (setsid forks when the caller leads its process group,
    # and the id above is then not its own): by the pid file pg_autoctl writes
    while IFS= read -r f; do
        p=$(head -n 1 "$f" 2>/dev/null)
        # only while that pid is still this set's pg_autoctl (a stale file's pid may be reused)
        if [ -n "$p" ] && tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q "pg_autoctl.*$HA_DIR"; then
            kill -KILL "$p" 2>/dev/null || true
        fi
    done < <(find "$HA_DIR/run" -name pg_autoctl.pid 2>/dev/null)
    # a postmaster its keeper no longer watched (killed by a test)
    for d in "$HA_DIR"/node* "$HA_DIR/monitor"; do
        if [ -f "$d/postmaster.pid" ]; then
            p=$(head -n 1 "$d/postmaster.pid")
            if [ -n "$p" ] && tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q "postgres.*$d"; then
                kill -KILL "$p" 2>/dev/null || true
            fi
        fi
    done
    HA_PIDS=()
    HA_DIR=""
    unset PAG_TEST_HA_URL PAG_TEST_HA_NODES PAG_TEST_HA_MONITOR
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    nodes=2
    if [ "${1:-}" = "-n" ]; then
        nodes=$2
        shift 2
    fi
    if [ $# -eq 0 ]; then
        echo "uso: scripts/ha-cluster.sh [-n NÓS] COMANDO [ARGUMENTOS...]" >&2
        exit 2
    fi
    ha_tmp=$(mktemp -d "${TMPDIR:-/tmp}/pag-ha.XXXXXX")
    child=""
    stop_all() {
        if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
            kill -TERM "$child" 2>/dev/null || true
            wait "$child" 2>/dev/null || true
        fi
        ha_cluster_stop
        rm -rf "$ha_tmp"
    }
    trap stop_all EXIT
    trap 'exit 130' INT TERM
    ha_cluster_start "$ha_tmp" "$nodes"
    # in the background, so that a signal to this script is handled at once
    "$@" &
    child=$!
    status=0
    wait "$child" || status=$?
    child=""
    exit "$status"
fi
