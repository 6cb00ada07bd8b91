/*
 * Starts a program of the build folder with a controlled password variable and no input, then
 * waits for its end under a deadline.
 */
#include "support/ProgramRun.h"

#include <QProcess>
#include <QProcessEnvironment>

ProgramRun RunProgram(const QString& program, const QStringList& args, const QString& password,
                      int timeoutMs) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PAG_PASSWORD"));
    // An empty password that is not null still sets the variable, to an empty value.
    if (!password.isNull()) env.insert(QStringLiteral("PAG_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(PAG_BIN_DIR "/") + program, args);
    return FinishProgram(p, timeoutMs);
}

ProgramRun FinishProgram(QProcess& p, int timeoutMs) {
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        // After the deadline the program's own output is dropped and err holds just this text.
        return {-1, {}, QStringLiteral("tempo esgotado")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
