// Runs a program of the build (bin folder) to its end, for tests of the command-line tools.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct ProgramRun {
    int code = -1;  // the exit code; -1 timed out, -2 crashed
    QString out, err;
};

// PAG_PASSWORD is `password`, or absent when `password` is null. Standard input is closed (not
// a terminal).
ProgramRun RunProgram(const QString& program, const QStringList& args,
                      const QString& password = QString(), int timeoutMs = 120000);

// Waits for the end of `p`, started by the caller with its own environment; killed after
// `timeoutMs`.
ProgramRun FinishProgram(QProcess& p, int timeoutMs = 120000);
