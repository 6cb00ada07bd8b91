/*
 * Writes the script to a file in a temporary folder, runs pag-host on it with the struct's
 * settings as arguments and environment variables, and collects exit code and output. The folder
 * lasts as long as the call, so the script stays in place until the process has ended.
 */
#include "support/HostScriptRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

HostResult HostScriptRun::Run(const QString& script) const {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roteiro.txt"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(script.toUtf8());
    // Closing flushes the buffered text, so the child finds the whole script.
    f.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), password);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // only the command line: neither the machine's host.conf nor a user's
    env.insert(QStringLiteral("PAG_HOST_SYSTEM_CONF"), QString());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    // Inserted last, so a test's own variables replace those set above.
    env.insert(extraEnv);
    p.setProcessEnvironment(env);
    QStringList args{QStringLiteral("--database"), databaseUrl,
                     QStringLiteral("--server"),   server,
                     QStringLiteral("--company"),  QStringLiteral("01"),
                     QStringLiteral("--branch"),   QStringLiteral("0001"),
                     QStringLiteral("--operator"), QStringLiteral("DEMO"),
                     QStringLiteral("--script"),   path};
    if (!filter.isEmpty()) args << QStringLiteral("--filter") << filter;
    const QString host = QStringLiteral(PAG_BIN_DIR "/pag-host");
    // With a wrapper of {"xvfb-run", "-a"}, xvfb-run is the program started, and its arguments are
    // "-a", the path of pag-host and then args.
    if (wrapper.isEmpty())
        p.start(host, args);
    else
        p.start(wrapper.first(), wrapper.mid(1) + QStringList{host} + args);
    HostResult r;
    bool killed = false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits again so that the killed process is gone before its remaining output is read;
        // exitCode keeps its -1.
        p.waitForFinished();
        killed = true;
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    if (killed)
        r.err += QStringLiteral("\npag-host não terminou em %1 s e foi encerrado\n")
                     .arg(timeoutMs / 1000);
    return r;
}
