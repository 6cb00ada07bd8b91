// The host application with the control screen: the screenshot, the context from the settings
// file, a wrong password.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ScreenFixture.h"
#include "control/TfrmContRateio.h"
#include "schema/DemoData.h"

// Runs pag-host as a separate process against the fixture's database and server and judges it by
// exit code, error output and screenshot file. The control screen is not launched inside the test
// process; the fixture supplies only the backend. The password travels in the PAG_PASSWORD
// environment variable, the other settings as arguments or in a settings file. Each test waits for
// the process to end before it reads the results.
TEST_F(ControlScreen, HostApplicationWritesAScreenshotOfTheControlScreen) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("screen.png"));
    QProcess host;
    // Starts from a copy of the current environment, because setProcessEnvironment replaces it as
    // a whole.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), Backend().db->Password());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"),
               {QStringLiteral("--database"), Backend().db->Url(), QStringLiteral("--server"),
                Backend().server->Address(), QStringLiteral("--company"), S(Demo::kCompany),
                QStringLiteral("--branch"), S(Demo::kBranch), QStringLiteral("--operator"),
                S(Demo::kOperator), QStringLiteral("--screenshot"), png});
    // False on a time-out of 60 seconds; the exit status and code mean something only after the
    // process has ended.
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    // The image is null if the file is missing or cannot be decoded.
    const QImage img(png);
    ASSERT_FALSE(img.isNull());
    // These are lower bounds, so a larger window passes.
    EXPECT_GE(img.width(), 961);
    EXPECT_GE(img.height(), 554);
    // The error output is still unread here: the text streamed into the exit code check is
    // evaluated only when that check fails.
    EXPECT_FALSE(host.readAllStandardError().contains(Backend().db->Password().toUtf8()));
}

TEST_F(ControlScreen, HostApplicationReadsItsContextFromTheSettingsFile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("pag-host.ini"));
    {
        // The inner block closes the file at its end, so its content is written out before the
        // host reads it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Both addresses are filled in by one arg call, so a percent sign inside the first is not
        // taken for a placeholder.
        f.write(QStringLiteral("database=%1\nserver=%2\ncompany=01\nbranch=0001\noperator=DEMO\n")
                    .arg(Backend().db->Url(), Backend().server->Address())
                    .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), Backend().db->Password());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    struct Run {
        QStringList args;
        int exitCode;
    };
    const QString png = dir.filePath(QStringLiteral("s.png"));
    // The file alone is enough for exit code 0. In the second run the server argument overrides
    // the file's valid address with one that has no port; in the third the filter has three parts
    // instead of four. Both end with 2.
    const Run runs[] = {
        {{QStringLiteral("--settings"), ini, QStringLiteral("--screenshot"), png}, 0},
        {{QStringLiteral("--settings"), ini, QStringLiteral("--server"),
          QStringLiteral("sem-porta"), QStringLiteral("--screenshot"), png},
         2},
        {{QStringLiteral("--settings"), ini, QStringLiteral("--filter"), QStringLiteral("01,1,2"),
          QStringLiteral("--screenshot"), png},
         2},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.args.join(u' ').toStdString());
        // The runs share one screenshot path, so a picture left by the first would make a refused
        // run look successful.
        QFile::remove(png);
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"), r.args);
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), r.exitCode) << host.readAllStandardError().toStdString();
        EXPECT_EQ(QFile::exists(png), r.exitCode == 0);
    }
}

TEST_F(ControlScreen, HostApplicationRefusesAWrongPasswordWithoutShowingIt) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The database, server, company and operator are still those of the working backend, so only
    // the password is wrong.
    env.insert(QStringLiteral("PAG_PASSWORD"), QStringLiteral("senha-errada-123"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    QTemporaryDir dir;
    host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"),
               {QStringLiteral("--database"), Backend().db->Url(), QStringLiteral("--server"),
                Backend().server->Address(), QStringLiteral("--company"), S(Demo::kCompany),
                QStringLiteral("--operator"), S(Demo::kOperator), QStringLiteral("--screenshot"),
                dir.filePath(QStringLiteral("x.png"))});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_NE(host.exitCode(), 0);
    // Reading empties the buffer, so the output is kept in a variable.
    const QByteArray err = host.readAllStandardError();
    EXPECT_FALSE(err.contains("senha-errada-123"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png"))));
}
