/*
 * Runs pag-appserver as a child process for a test, from start to exit code. The constructor
 * blocks until the server has printed the address it listens on, and leaves either host_ and port_
 * or a message in error_. Standard output serves only that announcement, while standard error goes
 * to a file in a temporary folder, where Log reads it. Pause and Resume freeze and continue the
 * process with signals. Stop settles the exit code once, and the destructor calls it before
 * searching the log.
 */
#include "support/ServerProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

// PAG_TEST_BIN_DIR, when not empty, replaces the build's own folder, so the same tests can run
// other binaries.
QString TestProgram(const QString& name) {
    const QString dir = qEnvironmentVariable("PAG_TEST_BIN_DIR");
    return (dir.isEmpty() ? QStringLiteral(PAG_BIN_DIR) : dir) + u'/' + name;
}

ServerProcess::ServerProcess(const QString& databaseUrl, const QStringList& extraArgs,
                             int startTimeoutMs)
    : dir_(std::make_unique<QTemporaryDir>()), proc_(std::make_unique<QProcess>()) {
    proc_->setProgram(TestProgram(QStringLiteral("pag-appserver")));
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    QStringList args{QStringLiteral("--database"), databaseUrl, QStringLiteral("--port"),
                     QStringLiteral("0")};
    args << extraArgs;
    proc_->setArguments(args);
    proc_->setStandardErrorFile(dir_->filePath(QStringLiteral("server.log")));
    proc_->setReadChannel(QProcess::StandardOutput);
    proc_->start();
    if (!proc_->waitForStarted(startTimeoutMs)) {
        error_ = QStringLiteral("pag-appserver não iniciou: %1").arg(proc_->errorString());
        return;
    }
    // The first line says where it listens, once it accepts connections.
    QByteArray line;
    QDeadlineTimer deadline(startTimeoutMs);
    while (!line.contains('\n') && !deadline.hasExpired()) {
        // Buffered data is checked first, since waitForReadyRead waits for new data. The wait is
        // kept to at least 1 ms.
        if (proc_->canReadLine() || proc_->waitForReadyRead(static_cast<int>(
                                        std::max<qint64>(1, deadline.remainingTime())))) {
            // May be only part of a line, so pieces are joined until the newline comes.
            line += proc_->readLine();
            continue;
        }
        if (proc_->state() != QProcess::Running) break;
    }
    static const QRegularExpression kListening(
        QStringLiteral("^listening on (\\[?[^\\]]*\\]?):(\\d+)\\s*$"));
    const auto m = kListening.match(QString::fromUtf8(line));
    if (!m.hasMatch()) {
        error_ = QStringLiteral("pag-appserver não anunciou a porta (saída: \"%1\"). Registro:\n%2")
                     .arg(QString::fromUtf8(line).trimmed(), Log());
        Stop(5000);
        return;
    }
    host_ = m.captured(1);
    if (host_.startsWith(u'[')) host_ = host_.mid(1, host_.size() - 2);
    port_ = m.captured(2).toInt();
}

ServerProcess::~ServerProcess() {
    // Stopped before the log is read, because a sanitizer can write its report as the process
    // exits.
    Stop();
    // A sanitizer's report ends in the log, which goes with the folder: show it.
    const QString log = Log();
    if (log.contains(QLatin1String("Sanitizer")) || log.contains(QLatin1String("runtime error:")))
        ADD_FAILURE() << "pag-appserver relatou um erro de memória ou comportamento indefinido:\n"
                      << log.toStdString();
}

qint64 ServerProcess::Pid() const {
    return proc_->processId();
}

bool ServerProcess::Pause(int timeoutMs) {
    const qint64 pid = Pid();
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0) return false;
    // A signal stops each thread only when that thread next runs: wait until all have.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        bool all = true;
        for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks + u'/' + t + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly)) continue;  // the thread has ended
            const QByteArray line = stat.readAll();
            // The thread name stands in parentheses and may itself contain spaces or a ")", so the
            // last one is sought. In "812 (pag) T 1" it is at index 8 and the state at index 10.
            const qsizetype close = line.lastIndexOf(')');
            const char state = close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
            // T is stopped and t is stopped by a tracer. An unreadable state, '?', counts as still
            // running and leads to another round.
            if (state != 'T' && state != 't') all = false;
        }
        if (all) return true;
        QThread::msleep(1);
    }
    // The stop signal has been sent all the same, so the server still needs Resume.
    return false;
}

void ServerProcess::Resume() {
    const qint64 pid = Pid();
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGCONT);
}

bool ServerProcess::Running() const {
    return proc_->state() != QProcess::NotRunning;
}

QString ServerProcess::Log() const {
    QFile f(dir_->filePath(QStringLiteral("server.log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

int ServerProcess::Stop(int timeoutMs) {
    // Later calls, the destructor's included, return the first result.
    if (stopped_) return exitCode_;
    stopped_ = true;
    if (proc_->state() == QProcess::NotRunning) {
        exitCode_ = proc_->exitStatus() == QProcess::NormalExit ? proc_->exitCode() : -1;
        return exitCode_;
    }
    // A paused server does not act on SIGTERM until resumed, so stopping it in that state uses up
    // the timeout and ends in the kill, with -1.
    proc_->terminate();  // SIGTERM
    if (!proc_->waitForFinished(timeoutMs)) {
        proc_->kill();
        proc_->waitForFinished(5000);
        exitCode_ = -1;
        return exitCode_;
    }
    exitCode_ = proc_->exitStatus() == QProcess::NormalExit ? proc_->exitCode() : -1;
    return exitCode_;
}
