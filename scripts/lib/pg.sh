# Shared by pg-cluster.sh and ha-cluster.sh (sourced, not run): what a throw-away PostgreSQL
# on loopback needs whatever its shape.

# pg_port_free PORT: nothing answers on the loopback port (a connect that fails means free).
pg_port_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# pg_own_dir NAME DIR: DIR private to the servers' owner: as root, the postgres user, which
# must exist (NAME begins the message when it does not).
pg_own_dir() {
    local name=$1 dir=$2
    if [ "$(id -u)" -eq 0 ]; then
        if ! id postgres >/dev/null 2>&1; then
            echo "$name: o usuário postgres não existe (pacote postgresql)" >&2
            return 1
        fi
        chown postgres: "$dir"
    fi
    chmod 700 "$dir"
}
