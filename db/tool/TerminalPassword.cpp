#include "TerminalPassword.h"

#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "Registry.h"

namespace {

// The terminal's settings while echo is off, put back if a signal ends the program meanwhile.
termios g_saved;
volatile sig_atomic_t g_echoOff = 0;

void RestoreAndReraise(int sig) {
    if (g_echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

// One line from the terminal, without echo; false at the end of the input.
bool ReadHidden(const char* prompt, QString& out) {
    termios t{};
    const bool tty = tcgetattr(STDIN_FILENO, &g_saved) == 0;
    if (tty) {
        t = g_saved;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        t.c_lflag |= ECHONL;
        struct sigaction sa {};
        sa.sa_handler = RestoreAndReraise;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
        g_echoOff = 1;
        // what was typed before the prompt is dropped, as it may have been echoed
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
    }
    // the prompt only once echo is off
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    char* line = nullptr;
    size_t cap = 0;
    const ssize_t n = getline(&line, &cap, stdin);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_echoOff = 0;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
    }
    bool ok = n >= 0;
    if (ok) {
        ssize_t len = n;
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
        out = QString::fromUtf8(line, len);
    }
    if (line) {
        sodium_memzero(line, cap);
        std::free(line);
    }
    return ok;
}

}  // namespace

QString NewPassword(const QString& op) {
    if (qEnvironmentVariableIsSet("PAG_PASSWORD")) {
        const QString pw = qEnvironmentVariable("PAG_PASSWORD");
        if (pw.isEmpty()) throw EBadInput(QStringLiteral("a variável PAG_PASSWORD está vazia."));
        return pw;
    }
    if (!isatty(STDIN_FILENO))
        throw EBadInput(
            QStringLiteral("sem terminal para pedir a senha: defina-a na variável de ambiente "
                           "PAG_PASSWORD (ela não é aceita na linha de comando)."));
    QString first, second;
    const QByteArray prompt = QStringLiteral("Senha de %1: ").arg(op).toUtf8();
    if (!ReadHidden(prompt.constData(), first)) throw std::runtime_error("senha não informada.");
    if (first.isEmpty()) throw std::runtime_error("a senha não pode ser vazia.");
    if (!ReadHidden("Repita a senha: ", second) || second != first)
        throw std::runtime_error("as senhas não conferem; nada foi gravado.");
    return first;
}
