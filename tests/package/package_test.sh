#!/usr/bin/env bash
# The Debian packages: cpack makes them from the build folder, lintian finds no error in them,
# and the programs extracted from them run in a temporary root without LD_LIBRARY_PATH: a
# database made with pag-db, the server started with the packaged settings file, a login
# and the status through pagctl, and pag-host opening the screen from the packaged module.
#   tests/package/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/pag-package-test.XXXXXX)
server_pid=
cleanup() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# lintian's scratch files and the host's runtime folder go with $work
mkdir "$work/tmp" && mkdir -m 700 "$work/run"
export TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run
fail() {
    echo "package_test: $*" >&2
    exit 1
}
unset LD_LIBRARY_PATH

(cd "$build" && cpack -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack falhou"; }
server_deb=$(ls "$work"/out/pag20000-server_*.deb)
desktop_deb=$(ls "$work"/out/pag20000-desktop_*.deb)

lintian --fail-on error --no-tag-display-limit "$server_deb" "$desktop_deb" 2>/dev/null ||
    fail "lintian achou erros"

root=$work/root
dpkg-deb -x "$server_deb" "$root"
dpkg-deb -x "$desktop_deb" "$root"
for f in etc/pag20000/pag-appserver.conf lib/systemd/system/pag-appserver.service \
    usr/share/applications/pag-host.desktop usr/share/icons/hicolor/scalable/apps/pag20000.svg; do
    [ -s "$root/$f" ] || fail "falta $f"
done
dpkg-deb -I "$server_deb" conffiles | grep -qx /etc/pag20000/pag-appserver.conf ||
    fail "a configuração não é conffile"
dpkg-deb -I "$server_deb" postinst | grep -q 'adduser --system' || fail "postinst não cria o usuário"
dpkg-deb -I "$server_deb" postinst | grep -q 'pag-db operator add --operator ADMIN' ||
    fail "postinst não diz como criar o primeiro administrador"
dpkg-deb -I "$desktop_deb" conffiles | grep -qx /etc/pag20000/host.conf ||
    fail "o host.conf das estações não é conffile"
grep -qx 'server=127.0.0.1:5000' "$root/etc/pag20000/host.conf" ||
    fail "o host.conf não aponta para o servidor desta máquina"
grep -qx 'database=sqlite:/var/lib/pag20000/pag20000.db' "$root/etc/pag20000/host.conf" ||
    fail "o host.conf não aponta para o banco do servidor"
grep -qx 'Exec=pag-host' "$root/usr/share/applications/pag-host.desktop" ||
    fail "a entrada do menu não abre o pag-host sem argumentos"
[ -s "$root/usr/share/pag20000/guia.md" ] && [ -s "$root/usr/share/pag20000/images/lista.png" ] ||
    fail "o guia do usuário não foi instalado"
for deb in "$server_deb" "$desktop_deb"; do
    dpkg-deb -f "$deb" Depends | grep -q 'qt6-translations-l10n' ||
        fail "$(basename "$deb") não depende das traduções do Qt"
done
grep -q '^User=pag20000$' "$root/lib/systemd/system/pag-appserver.service" ||
    fail "o serviço não roda com o usuário próprio"
grep -q '^database=sqlite:/var/lib/pag20000/' "$root/etc/pag20000/pag-appserver.conf" ||
    fail "o banco padrão não está em /var/lib/pag20000"
# the report's chart and spreadsheet: their libraries, found by dpkg-shlibdeps in the module
for lib in libqt6charts6 libxlsxwriter; do
    dpkg-deb -f "$desktop_deb" Depends | grep -q "$lib" ||
        fail "$(basename "$desktop_deb") não depende de $lib"
done
for exe in pag-appserver pag-db pagctl pag-host; do
    if ldd "$root/usr/bin/$exe" | grep -q 'not found'; then
        ldd "$root/usr/bin/$exe" >&2
        fail "$exe não acha suas bibliotecas"
    fi
    # the packaged library, not the build's
    ldd "$root/usr/bin/$exe" | grep 'libpagcore' | grep -q "$root/" || fail "$exe usa outra libpagcore"
done

export PAG_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
db="sqlite:$work/pag.db"
"$root/usr/bin/pag-db" demo --database "$db" >/dev/null
# the first administrator, made as the postinst says
"$root/usr/bin/pag-db" operator add --operator ADMIN --name "Administrador" --database "$db" \
    >/dev/null </dev/null || fail "pag-db não cadastrou o administrador"
"$root/usr/bin/pag-db" operator admin --operator ADMIN --database "$db" >/dev/null ||
    fail "pag-db não fez o administrador"
# The packaged server with the packaged settings on database $1, its output in folder $2:
# sets server_pid and address.
start_server() {
    "$root/usr/bin/pag-appserver" --config "$root/etc/pag20000/pag-appserver.conf" \
        --database "$1" --port 0 >"$2/server.out" 2>"$2/server.log" &
    server_pid=$!
    # a deadline for a server gone wrong: a loaded machine can take many seconds to start it
    for _ in $(seq 600); do
        grep -q '^listening on ' "$2/server.out" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$2/server.log"; fail "o servidor não iniciou"; }
        sleep 0.1
    done
    address=$(sed -n 's/^listening on //p' "$2/server.out")
    [ -n "$address" ] || fail "o servidor não anunciou o endereço"
}
stop_server() {
    kill -TERM "$server_pid"
    local status=0
    wait "$server_pid" || status=$?
    server_pid=
    [ "$status" = 0 ] || fail "o servidor terminou com $status"
}
start_server "$db" "$work"
"$root/usr/bin/pagctl" --server "$address" --operator DEMO call GetCliente '["1"]' >/dev/null ||
    fail "pagctl não chamou o servidor"
"$root/usr/bin/pagctl" --server "$address" --operator DEMO status | grep -q '^GetCliente ' ||
    fail "pagctl status não mostrou as chamadas"
"$root/usr/bin/pagctl" --server "$address" --operator ADMIN status >/dev/null ||
    fail "o primeiro administrador não vê o estado do servidor"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/pag-host" --database "$db" --server "$address" \
    --company 01 --branch 0001 --operator DEMO --screenshot "$work/tela.png" >/dev/null 2>&1 ||
    fail "pag-host não abriu a tela"
[ -s "$work/tela.png" ] || fail "pag-host não desenhou a tela"
# as the menu entry starts it: no arguments but the picture, everything from the packaged
# host.conf (here pointed at this test's server and database)
sed -e "s|^server=.*|server=$address|" -e "s|^database=.*|database=$db|" \
    -e 's|^;company=.*|company=01|' -e 's|^;branch=.*|branch=0001|' -e 's|^;operator=.*|operator=DEMO|' \
    "$root/etc/pag20000/host.conf" >"$work/host.conf"
PAG_HOST_SYSTEM_CONF=$work/host.conf XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/pag-host" --screenshot "$work/menu.png" >/dev/null 2>&1 ||
    fail "pag-host não abriu a tela só com o host.conf"
[ -s "$work/menu.png" ] || fail "pag-host não desenhou a tela só com o host.conf"

stop_server

# A company's first day, as the guide tells it, with the packaged programs: the database that
# the postinst makes, the first administrator, the company's own data from CSV files (the
# guide's samples), a clerk related to the company, and the clerk opening the program as the
# menu entry does and apportioning one of the company's payables.
day=$work/primeiro-dia
mkdir -p "$day/home/.config/pag20000"
fdb="sqlite:$day/pag20000.db"
"$root/usr/bin/pag-db" init --database "$fdb" >/dev/null || fail "pag-db init falhou"
PAG_PASSWORD=admin-$RANDOM-$$ "$root/usr/bin/pag-db" operator add --operator ADMIN \
    --name "Administrador" --database "$fdb" >/dev/null </dev/null ||
    fail "o primeiro administrador não foi cadastrado"
"$root/usr/bin/pag-db" operator admin --operator ADMIN --database "$fdb" >/dev/null ||
    fail "ADMIN não virou administrador"
samples=$(cd "$(dirname "$0")/../../docs/exemplos" && pwd)
load=()
for t in empresa filial centrocusto tipoconta operacao motivoprorrogacao fornecedor cliente \
    contapagar parcela rateiocc; do
    load+=(--from "$samples/$t.csv" --table "$t")
done
"$root/usr/bin/pag-db" import "${load[@]}" --database "$fdb" >"$day/import.log" 2>&1 ||
    { cat "$day/import.log"; fail "a importação dos arquivos da empresa falhou"; }
clerk_pw=caixa-$RANDOM-$$
PAG_PASSWORD=$clerk_pw "$root/usr/bin/pag-db" operator add --operator CAIXA --name "Ana Caixa" \
    --database "$fdb" >/dev/null </dev/null || fail "o operador CAIXA não foi cadastrado"
"$root/usr/bin/pag-db" operator relate --operator CAIXA --company 10 --database "$fdb" \
    >/dev/null || fail "CAIXA não foi ligado à empresa 10"
start_server "$fdb" "$day"
# what the set-up window would have asked and kept in the clerk's own file
cat >"$day/home/.config/pag20000/host.conf" <<CONF
server=$address
database=$fdb
company=10
branch=1001
operator=CAIXA
CONF
# the open installment of document 88/U (1.530,00 on one cost-centre line), for a client
cat >"$day/roteiro.txt" <<'SCRIPT'
key Tab
wait frmFiltroLancContPagar
fill depVencIni 01/02/2027
fill depVencFin 28/02/2027
click sbtConfirma
expect-no-error
row dbgPadrao 88/U
page tshFormulario
click sbtIncluir
on-dialog 69.301.744/0001-42
key Ctrl+Return
key Tab Tab
type 1.530,00
click sbtConfirmar
expect-no-error
SCRIPT
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/pag-host.desktop")
[ "$exec_line" = pag-host ] || fail "o menu abre \"$exec_line\", não o pag-host"
env -u XDG_CONFIG_HOME HOME=$day/home PAG_HOST_SYSTEM_CONF=$root/etc/pag20000/host.conf \
    PAG_PASSWORD=$clerk_pw QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/$exec_line" --script "$day/roteiro.txt" >"$day/host.out" 2>&1 ||
    { cat "$day/host.out"; fail "a caixa não rateou a conta"; }
stored=$(sqlite3 "$day/pag20000.db" "SELECT r.CDCLIENTE || ';' || r.VRRATCCCTPAG FROM RATCLIPAGAR r
    WHERE r.CDFILIAL = '1001' AND r.NRLANCTONF = 'NF-000102' AND r.NRPARCELAPAG = '02'")
[ "$stored" = "CX01;1530.0" ] || fail "o rateio gravado é \"$stored\", não CX01;1530.0"
stop_server
echo "package_test: pacotes $(basename "$server_deb") e $(basename "$desktop_deb") conferidos"
