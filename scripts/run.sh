#!/usr/bin/env bash
# The run command: dependencies, build, a fresh demo database, the application server on
# loopback and the host application with the apportionment screen open (company 01, branch
# 0001, operator DEMO).
#   scripts/run.sh [--screenshot FILE] [other pag-host options]
# The operators' password comes from PAG_PASSWORD; when it is unset it is asked on the
# terminal, or, without a terminal, generated at random for this run only (kept in memory, never
# written anywhere: the demo database is made anew at every run).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
# PAG_BUILD_DIR builds elsewhere than the preset's build/ (same options).
if [ -n "${PAG_BUILD_DIR:-}" ]; then
    build=$PAG_BUILD_DIR
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
else
    build=build
    cmake --preset default >/dev/null
fi
# Only what runs: the tests need not build for a demo.
cmake --build "$build" -j "${PAG_JOBS:-$(nproc)}" --target pag-db pag-appserver pag-host PKG_PAG20000

demo=$build/demo
mkdir -p "$demo"
chmod 700 "$demo"
db="$demo/demo.db"

if [ -z "${PAG_PASSWORD:-}" ]; then
    if [ -t 0 ]; then
        read -rsp "Senha para os operadores de demonstração (DEMO, RESTRITO): " PAG_PASSWORD
        echo
        if [ -z "$PAG_PASSWORD" ]; then
            echo "run.sh: a senha não pode ser vazia" >&2
            exit 2
        fi
    else
        PAG_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
        echo "run.sh: senha aleatória gerada só para esta execução (defina PAG_PASSWORD para" \
            "escolher uma)" >&2
    fi
fi
export PAG_PASSWORD

# A new demo each run: its dates are relative to today.
rm -f "$db" "$db-wal" "$db-shm"
"$build"/bin/pag-db demo --database "sqlite:$db"

out="$demo/appserver.out"
: >"$out"
"$build"/bin/pag-appserver --database "sqlite:$db" --listen 127.0.0.1 --port 0 \
    >"$out" 2>"$demo/appserver.log" &
server=$!
stop_server() {
    if kill -0 "$server" 2>/dev/null; then
        kill -TERM "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

line=""
for _ in $(seq 1 200); do
    line=$(head -n 1 "$out" 2>/dev/null || true)
    case "$line" in "listening on "*) break ;; esac
    if ! kill -0 "$server" 2>/dev/null; then
        echo "run.sh: o servidor de aplicação não iniciou:" >&2
        cat "$demo/appserver.log" >&2
        exit 1
    fi
    sleep 0.1
done
case "$line" in
    "listening on "*) ;;
    *)
        echo "run.sh: o servidor de aplicação não respondeu a tempo" >&2
        exit 1
        ;;
esac
address=${line#listening on }
echo "run.sh: servidor de aplicação em $address (log em $demo/appserver.log)" >&2

host_args=(--database "sqlite:$db" --server "$address" --company 01 --branch 0001 --operator DEMO)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    shot="$demo/screen.png"
    for a in "$@"; do
        [ "$a" = "--screenshot" ] && shot=""
    done
    echo "run.sh: sem display gráfico (DISPLAY/WAYLAND_DISPLAY vazias). A tela será desenhada" \
        "fora da tela e salva em PNG; para outra imagem use scripts/run.sh --screenshot ARQUIVO," \
        "ou rode num ambiente gráfico (ou sob xvfb-run) para usá-la." >&2
    export QT_QPA_PLATFORM=offscreen
    if [ -n "$shot" ]; then
        host_args+=(--screenshot "$shot")
        echo "run.sh: imagem em $shot" >&2
    fi
fi
status=0
"$build"/bin/pag-host "${host_args[@]}" "$@" || status=$?
exit "$status"
