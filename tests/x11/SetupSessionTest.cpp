// The first start from the menu under the real X server: no setting but the operator, the
// window "Configuração da estação" asks for the rest, typed as a user types (xdotool), and the
// main window opens on them; the answers are remembered in the user's host.conf.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>

#include "X11Fixture.h"

namespace {

// xdotool with its arguments; its standard output, or nothing when it failed or took longer
// than `ms`.
std::optional<QString> Xdotool(const QStringList& args, int ms = 60000) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(ms) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(X11Setup, TheFirstStartAsksForTheSettingsAndRemembersThem) {
    PAG_SKIP_WITHOUT_DISPLAY();
    DemoBackend backend;
    backend.Start();
    ASSERT_FALSE(HasFatalFailure());
    const TestDatabase& db = *backend.db;
    const ServerProcess& server = *backend.server;
    QTemporaryDir home;
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), db.Password());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PAG_HOST_SYSTEM_CONF"), QString());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"),
               {QStringLiteral("--operator"), QStringLiteral("DEMO")});
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(10000)) {
                p.kill();
                p.waitForFinished();
            }
        }
    } stop{host};

    const QString setup = Xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                   QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QStringLiteral("Configuração da estação")})
                              .value_or(QString());
    ASSERT_FALSE(setup.isEmpty()) << host.readAllStandardError().toStdString();
    ASSERT_TRUE(Xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), setup.section(u'\n', 0, 0)}));
    // the cursor starts in the first field; Tab goes on to the next, Return continues
    for (const QString& answer :
         {server.Address(), db.Url(), QStringLiteral("01"), QStringLiteral("0001")}) {
        ASSERT_TRUE(Xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                             QStringLiteral("20"), QStringLiteral("--"), answer}));
        ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    }
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    const QString main = Xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                  QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                  QStringLiteral("empresa 01, filial 0001, operador DEMO")})
                             .value_or(QString());
    EXPECT_FALSE(main.isEmpty()) << host.readAllStandardError().toStdString();

    QSettings saved(QDir(home.path()).filePath(QStringLiteral("pag20000/host.conf")),
                    QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("server")).toString(), server.Address());
    EXPECT_EQ(saved.value(QStringLiteral("database")).toString(), db.Url());
    EXPECT_EQ(saved.value(QStringLiteral("company")).toString(), QStringLiteral("01"));
    EXPECT_EQ(saved.value(QStringLiteral("branch")).toString(), QStringLiteral("0001"));
    EXPECT_FALSE(saved.contains(QStringLiteral("password")));
}
