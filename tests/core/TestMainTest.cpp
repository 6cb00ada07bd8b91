// The main of the test programs: whatever a test leaves in its temporary folder, and any
// process it leaves running, goes when the program ends; a program that ended normally but
// left something has failed.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>

namespace {

struct ProbeRun {
    int exitCode = -1;
    QString err;
    QStringList left;  // entries left in the temporary folder the probe was given
    pid_t process = 0;
};

ProbeRun RunProbe(const char* how) {
    QTemporaryDir base, aside;
    ProbeRun r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PAG_TEST_IN_PLACE"));
    env.insert(QStringLiteral("TMPDIR"), base.path());
    env.insert(QStringLiteral("PAG_PROBE"), QString::fromLatin1(how));
    env.insert(QStringLiteral("PAG_PROBE_PIDFILE"), aside.filePath(QStringLiteral("pid")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PAG_BIN_DIR "/test_guard_probe"), {});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    r.left = QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QFile pid(aside.filePath(QStringLiteral("pid")));
    if (pid.open(QIODevice::ReadOnly)) r.process = pid.readAll().trimmed().toInt();
    return r;
}

bool Running(pid_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

TEST(TestMain, RemovesWhatAProgramLeftWhetherItCrashedOrNot) {
    for (const char* how : {"crash", "return"}) {
        SCOPED_TRACE(how);
        const ProbeRun r = RunProbe(how);
        EXPECT_NE(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.left.isEmpty()) << r.left.join(u' ').toStdString();
        ASSERT_GT(r.process, 0) << r.err.toStdString();
        EXPECT_FALSE(Running(r.process));
        if (Running(r.process)) kill(r.process, SIGKILL);
    }
}

TEST(TestMain, SaysWhatAProgramThatEndedNormallyLeft) {
    const ProbeRun r = RunProbe("return");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"left-behind")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"processos")) << r.err.toStdString();
}

}  // namespace
