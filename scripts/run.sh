#!/usr/bin/env bash
# The run command: dependencies, build, a fresh demo database, the application server on
# loopback and the host application with the apportionment screen open (company 01, branch
# 0001, operator DEMO).
#   scripts/run.sh [--screenshot FILE] [other pag-host options]
# Without a display it draws the screens off-screen instead: the filter dialog, the list of the
# demo's payables and the form page of an apportioned payable, as PNGs in build/demo/ (or, with
# --screenshot FILE, the screen as it opens into FILE).
# The operators' password comes from PAG_PASSWORD; when it is unset it is asked on the
# terminal, or, without a terminal, generated at random for this run only (kept in memory, never
# written anywhere: the demo database is made anew at every run).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/demo.sh

scripts/deps.sh
demo_build
demo_password

demo=$build/demo
trap demo_stop_server EXIT
trap 'exit 130' INT TERM
demo_server "$build/bin" "$demo"
echo "run.sh: servidor de aplicação em $demo_address (log em $demo/appserver.log)" >&2

host_args=(--database "sqlite:$demo_db" --server "$demo_address" --company 01 --branch 0001
    --operator DEMO)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: sem display gráfico (DISPLAY/WAYLAND_DISPLAY vazias): as telas serão" \
        "desenhadas fora da tela, em PNG. Para usá-las, rode num ambiente gráfico (ou sob" \
        "xvfb-run)." >&2
    for a in "$@"; do
        if [ "$a" = "--screenshot" ]; then
            QT_QPA_PLATFORM=offscreen "$build"/bin/pag-host "${host_args[@]}" "$@"
            exit
        fi
    done
    demo_pictures "$build/bin" "$demo"
    for p in filtro lista formulario; do
        echo "run.sh: imagem em $demo/$p.png" >&2
    done
    exit
fi
status=0
"$build"/bin/pag-host "${host_args[@]}" "$@" || status=$?
exit "$status"
