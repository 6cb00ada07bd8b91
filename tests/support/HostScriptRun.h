// pag-host run unattended with a script (`--script`, commands in hostapp/HostScript.h) against
// a test's database and server, as the demo operator of company 01, branch 0001.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct HostResult {
    int exitCode = -1;  // -1: crashed, or killed after the time
    QString out, err;
};

struct HostScriptRun {
    QString databaseUrl, server, password;           // --database, --server, PAG_PASSWORD
    QString filter;                                  // --filter when not empty
    QString platform = QStringLiteral("offscreen");  // QT_QPA_PLATFORM
    QProcessEnvironment extraEnv;
    // A program (and its arguments) that runs pag-host's command line, e.g. under xvfb-run.
    QStringList wrapper;
    // A deadline for a run gone wrong, not a speed goal: a loaded machine (or a sanitizer
    // build) can take a minute for what takes seconds.
    int timeoutMs = 240000;

    HostResult Run(const QString& script) const;
};
