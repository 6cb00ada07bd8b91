// A real pag-appserver for one test, on an ephemeral loopback port.
//
//     TestDatabase db(engine, {.demo = true});
//     ServerProcess server(db.Url());               // --database URL --port 0
//     ASSERT_TRUE(server.Started()) << server.Error();
//     conn.Host = server.Host();                    // "127.0.0.1"
//     conn.Port = server.Port();
//
// Extra command-line arguments can be given (e.g. {"--trace", path}). The server's log
// (its standard error) goes to a file of its own; Log() reads it, e.g. to print it when a
// test fails. Stop() (and the destructor) sends SIGTERM, waits for the exit and kills the
// process if it has not ended in time.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The path of one of the system's programs for a test to start: from PAG_TEST_BIN_DIR when
// that is set (the ThreadSanitizer run points it at that build's programs), else this
// build's.
QString TestProgram(const QString& name);

class ServerProcess {
  public:
    explicit ServerProcess(const QString& databaseUrl, const QStringList& extraArgs = {},
                           int startTimeoutMs = 30000);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return port_ > 0; }
    QString Error() const { return error_; }  // why it did not start (with its log)
    QString Host() const { return host_; }
    int Port() const { return port_; }
    QString Address() const { return QStringLiteral("%1:%2").arg(host_).arg(port_); }
    qint64 Pid() const;
    QString Log() const;

    // SIGTERM, then wait; kills after `timeoutMs`. Returns the exit code, or -1 when the
    // process crashed or had to be killed. Calling it again returns the same code.
    int Stop(int timeoutMs = 15000);
    bool Running() const;
    // SIGSTOP, returning once every thread of the server has stopped (false if not within the
    // time); Resume() sends SIGCONT.
    bool Pause(int timeoutMs = 10000);
    void Resume();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> proc_;
    QString host_;
    int port_ = 0;
    QString error_;
    bool stopped_ = false;
    int exitCode_ = -1;
};
