#!/usr/bin/env python3
"""Starts pag-host (the rest of the command line) and reads its controls through AT-SPI.

The control screen first, then the filter dialog that the host's script opens: every control
a clerk works with has a name, the from/to edits of a range are told apart, and no edit is
described by the day of the week that its tool tip shows."""
import os
import subprocess
import sys
import time

import pyatspi

work = sys.argv[1]
host = subprocess.Popen(sys.argv[2:])

WEEKDAYS = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"}
CONTROLS = {"push button", "text", "table", "combo box", "radio button", "toggle button",
            "check box", "spin button", "password text"}
failures = []


def wait_file(name, seconds=120):
    path = os.path.join(work, name)
    end = time.time() + seconds
    while not os.path.exists(path):
        if host.poll() is not None:
            sys.exit("pag-host terminou antes da hora (status %s)" % host.returncode)
        if time.time() > end:
            sys.exit("o roteiro não chegou a %s" % name)
        time.sleep(0.1)


def application():
    end = time.time() + 60
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name in ("pag-host", "PAG20000"):
                return app
        time.sleep(0.5)
    sys.exit("pag-host não apareceu no barramento de acessibilidade")


def controls(acc, out, window):
    """(role, name, description) of every control under acc; a table's cells are its own."""
    try:
        role = acc.getRoleName()
        states = acc.getState()
    except Exception:  # a widget that went away while being read
        return
    if role in ("frame", "dialog", "window"):
        window = acc.name
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    if role in CONTROLS:
        out.append((window, role, acc.name or "", acc.description or ""))
    if role == "table":
        return
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            controls(child, out, window)


def check(found, required, where):
    names = [n for _, _, n, _ in found]
    for role, name in required:
        if not any(r == role and n == name for _, r, n, _ in found):
            failures.append("%s: falta %s \"%s\" (há: %s)" % (where, role, name, sorted(set(names))))
    for window, role, name, desc in found:
        if not name.strip() and role != "table" or name in ("", "..."):
            failures.append("%s: %s sem nome em %s" % (where, role, window))
        if role == "combo box" and not desc.strip():
            failures.append("%s: caixa de escolha \"%s\" sem descrição" % (where, name))
        if desc in WEEKDAYS:
            failures.append("%s: %s \"%s\" descrito como \"%s\"" % (where, role, name, desc))


try:
    wait_file("tela-pronta")
    app = application()
    time.sleep(1)
    screen = []
    controls(app, screen, "")
    for line in screen:
        print("tela   | %s | %s | %s | %s" % line)
    check(screen, [("text", "Empresa"), ("text", "Nome da empresa"),
                   ("push button", "Filtrar"), ("push button", "Fechar"),
                   ("push button", "Pesquisar Empresa")], "tela")
    buttons = [n for _, r, n, _ in screen if r == "push button"]
    if len(buttons) < 10:
        failures.append("tela: só %d botões à vista: %s" % (len(buttons), buttons))

    open(os.path.join(work, "ler-filtro"), "w").close()
    wait_file("filtro-pronto")
    time.sleep(1)
    dialog = []
    app = application()
    for i in range(app.childCount):
        top = app.getChildAtIndex(i)
        if top is not None and top.name == "Filtro de Contas a Pagar":
            controls(top, dialog, top.name)
    for line in dialog:
        print("filtro | %s | %s | %s | %s" % line)
    check(dialog, [("text", "Vencimento de"), ("text", "Vencimento até"),
                   ("text", "Valor Original de"), ("text", "Valor Original até"),
                   ("text", "Valor Líquido de"), ("text", "Valor Líquido até"),
                   ("push button", "Pesquisar Tipo de Conta"),
                   ("push button", "Pesquisar Operador")], "filtro")
    texts = [n for _, r, n, _ in dialog if r == "text"]
    repeated = sorted({n for n in texts if texts.count(n) > 1})
    if repeated:
        failures.append("filtro: campos com o mesmo nome: %s" % repeated)

    open(os.path.join(work, "ler-formulario"), "w").close()
    wait_file("formulario-pronto")
    time.sleep(1)
    form = []
    controls(application(), form, "")
    for line in form:
        print("form   | %s | %s | %s | %s" % line)
    header = ["Filial de origem", "Nome da filial de origem", "Status da conta",
              "CNPJ/CPF do fornecedor", "Fornecedor", "Operação", "Nome da operação",
              "Documento", "Série", "Emissão", "Entrada", "Valor do documento"]
    check(form, [("text", n) for n in header] +
          [("table", "Rateio por centro de custo"), ("table", "Rateio por cliente")], "formulário")
finally:
    open(os.path.join(work, "fim"), "w").close()
    try:
        host.wait(timeout=60)
    except subprocess.TimeoutExpired:
        host.kill()
        failures.append("pag-host não terminou")

for f in failures:
    print("FALHA:", f)
sys.exit(1 if failures else 0)
