# Shared by run.sh and screenshots.sh (sourced, not run): the build of what a demonstration
# needs, a fresh demo database, the application server on loopback, and the pictures of the
# screens drawn from the demo.

# demo_build: sets $build (PAG_BUILD_DIR or the preset's build/) and builds the programs.
demo_build() {
    if [ -n "${PAG_BUILD_DIR:-}" ]; then
        build=$PAG_BUILD_DIR
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    else
        build=build
        cmake --preset default >/dev/null
    fi
    # only what runs: the tests need not build for a demo
    cmake --build "$build" -j "${PAG_JOBS:-$(nproc)}" --target pag-db pag-appserver pag-host \
        PKG_PAG20000
}

# demo_password: PAG_PASSWORD, asked on the terminal, or random for this run only.
demo_password() {
    if [ -n "${PAG_PASSWORD:-}" ]; then
        export PAG_PASSWORD
        return
    fi
    if [ -t 0 ]; then
        read -rsp "Senha para os operadores de demonstração (DEMO, RESTRITO): " PAG_PASSWORD
        echo
        if [ -z "$PAG_PASSWORD" ]; then
            echo "a senha não pode ser vazia" >&2
            exit 2
        fi
    else
        PAG_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
        echo "senha aleatória gerada só para esta execução (defina PAG_PASSWORD para" \
            "escolher uma)" >&2
    fi
    export PAG_PASSWORD
}

# demo_server BIN DIR: writes a new demo into DIR/demo.db (its dates are relative to today),
# starts pag-appserver on a free loopback port and sets $demo_address and $demo_server (pid).
# The caller stops it with demo_stop_server.
demo_server() {
    local bin=$1 dir=$2
    mkdir -p "$dir"
    chmod 700 "$dir"
    demo_db="$dir/demo.db"
    rm -f "$demo_db" "$demo_db-wal" "$demo_db-shm"
    "$bin"/pag-db demo --database "sqlite:$demo_db"
    local out="$dir/appserver.out"
    : >"$out"
    "$bin"/pag-appserver --database "sqlite:$demo_db" --listen 127.0.0.1 --port 0 \
        >"$out" 2>"$dir/appserver.log" &
    demo_server=$!
    local line=""
    for _ in $(seq 1 200); do
        line=$(head -n 1 "$out" 2>/dev/null || true)
        case "$line" in "listening on "*) break ;; esac
        if ! kill -0 "$demo_server" 2>/dev/null; then
            echo "o servidor de aplicação não iniciou:" >&2
            cat "$dir/appserver.log" >&2
            return 1
        fi
        sleep 0.1
    done
    case "$line" in
        "listening on "*) ;;
        *)
            echo "o servidor de aplicação não respondeu a tempo" >&2
            return 1
            ;;
    esac
    demo_address=${line#listening on }
}

demo_stop_server() {
    if [ -n "${demo_server:-}" ] && kill -0 "$demo_server" 2>/dev/null; then
        kill -TERM "$demo_server" 2>/dev/null || true
        wait "$demo_server" 2>/dev/null || true
    fi
}

# demo_host_script BIN: runs pag-host off-screen, as DEMO against the running demo server, with
# the script read from standard input; its status is pag-host's.
demo_host_script() {
    local bin=$1 script status=0
    script=$(mktemp)
    cat >"$script"
    QT_QPA_PLATFORM=offscreen "$bin"/pag-host --database "sqlite:$demo_db" \
        --server "$demo_address" --company 01 --branch 0001 --operator DEMO \
        --script "$script" || status=$?
    rm -f "$script"
    return "$status"
}

# demo_pictures BIN OUTDIR: draws, off-screen, the filter dialog (filtro.png), the list of the
# demo's payables (lista.png), the form page of an apportioned payable (formulario.png), the
# supplier's split model offered and previewed (modelo.png), a pasted split's preview
# (colar.png) and the models dialog (modelos.png) into OUTDIR, through one scripted run of
# pag-host against the running demo server.
demo_pictures() {
    local bin=$1 outdir=$2 status=0
    mkdir -p "$outdir"
    # the apportioned demo payable is document 1004 (db/schema/DemoData.h)
    demo_host_script "$bin" <<SCRIPT || status=$?
# Tab out of the company field: the filter dialog opens; Ctrl+D sets the due range of the
# branch's parameters
key Tab
key Ctrl+D
screenshot $outdir/filtro.png
click sbtConfirma
expect-no-error
screenshot $outdir/lista.png
row dbgPadrao 1004/1
page tshFormulario
expect-no-error
screenshot $outdir/formulario.png
# document 1001's supplier has the demo's model "Rateio mensal 60/40"
page tshFolhaDados
row dbgPadrao 1001/1
page tshFormulario
expect-visible panOfertaModelo
menu mnuAplicarModelo
wait frmPrevisaoRateio
screenshot $outdir/modelo.png
click btnCancelar
clipboard Cliente\tValor\n71.651.061/0001-67\t50%\n504.695.926-72\t120,00\n999999\t30,00\n200001\t10,00
menu mnuColarRateio
wait frmPrevisaoColagem
screenshot $outdir/colar.png
click btnCancelar
menu mnuModelos
wait frmModelosRateio
screenshot $outdir/modelos.png
click btnFechar
expect-no-error
SCRIPT
    return "$status"
}

# demo_report_pictures BIN OUTDIR: draws, off-screen, the report "Rateio por cliente" of this
# month with the payables of its largest client (rateio-cliente.png) and the first page of its
# PDF (rateio-cliente-pdf.png, through poppler's pdftoppm) into OUTDIR.
demo_report_pictures() {
    local bin=$1 outdir=$2 status=0
    mkdir -p "$outdir"
    demo_host_script "$bin" <<SCRIPT || status=$?
menu mnuRateioCliente
pause 300
click sbtListar
expect-no-error
double-click dbgClientes 0 2
expect-no-error
screenshot $outdir/rateio-cliente.png
click sbtExportarPdf
save-as $outdir/rateio-cliente.pdf
wait-file $outdir/rateio-cliente.pdf
expect-no-error
SCRIPT
    if [ "$status" -eq 0 ]; then
        pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$outdir/rateio-cliente.pdf" \
            "$outdir/rateio-cliente-pdf" || status=$?
    fi
    rm -f "$outdir/rateio-cliente.pdf"
    return "$status"
}
