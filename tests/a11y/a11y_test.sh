#!/usr/bin/env bash
# What a screen reader finds on the two screens: pag-host under the X server of the suite, its
# controls read back through AT-SPI (the desktop's accessibility bus) by a Python client.
# Usage: a11y_test.sh BUILD_DIR SOURCE_DIR. Exit 77 (skipped) without a display or the client.
# Debian's own Python: the bindings are its package (python3-pyatspi).
set -euo pipefail
build=$1
src=$2
if [ -z "${DISPLAY:-}" ]; then
    echo "sem DISPLAY: teste pulado"
    exit 77
fi
if ! command -v dbus-run-session >/dev/null || ! /usr/bin/python3 -c "import pyatspi" 2>/dev/null; then
    echo "sem dbus-run-session ou python3-pyatspi: teste pulado"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/test_a11y.XXXXXX")
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export PAG_PASSWORD=acessivel-$$-$RANDOM
db="sqlite:$work/demo.db"
"$build/bin/pag-db" demo --database "$db" >/dev/null
"$build/bin/pag-appserver" --database "$db" --port 0 >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 300); do
    grep -q '^listening on' "$work/server.out" 2>/dev/null && break
    sleep 0.1
done
address=$(sed -n 's/^listening on //p' "$work/server.out" | head -n 1)
[ -n "$address" ] || { echo "o servidor não iniciou"; cat "$work/server.log"; exit 1; }

# the screen waits on the files the reader leaves: the control screen, the filter dialog that
# leaving the company field opens, then the form page of the first payable listed
cat >"$work/roteiro.txt" <<SCRIPT
touch $work/tela-pronta
wait-file $work/ler-filtro
click medCdEmpresa
key Tab
wait frmFiltroLancContPagar
touch $work/filtro-pronto
wait-file $work/ler-formulario
click sbtConfirma
page tshFormulario
touch $work/formulario-pronto
wait-file $work/fim
SCRIPT

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# the session bus, the accessibility bus and Qt keep their sockets in the run's own folder
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
dbus-run-session -- /usr/bin/python3 "$src/tests/a11y/a11y_check.py" "$work" \
    "$build/bin/pag-host" --database "$db" --server "$address" --company 01 --branch 0001 \
    --operator DEMO --script "$work/roteiro.txt"
