// Settings of pag-appserver: INI file, command line over it, refusals.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "server/Config.h"

namespace {

// Puts a program name in front of the arguments, as in a real argv, so each test lists only what
// follows it. The help flag and help text are dropped; a test sees just the result, the settings
// and the error.
bool Parse(const QStringList& args, TServerConfig* cfg, QString* error) {
    bool help = false;
    QString text;
    return ParseServerArgs(QStringList{QStringLiteral("pag-appserver")} + args, cfg, error, &help,
                           &text);
}

}  // namespace

TEST(ServerConfig, FileThenCommandLine) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("server.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[server]\ndatabase=sqlite:a.db\nport=6000\nidle_timeout=30\nlog_level=debug\n"
        "max_rows=50\n");
    // Closing flushes what QFile still buffers; the parser opens the file by its path and could
    // otherwise read it short.
    f.close();
    TServerConfig cfg;
    QString error;
    ASSERT_TRUE(
        Parse({QStringLiteral("--config"), ini, QStringLiteral("--port"), QStringLiteral("0")},
              &cfg, &error))
        << error.toStdString();
    EXPECT_EQ(cfg.databaseUrl, QStringLiteral("sqlite:a.db"));
    EXPECT_EQ(cfg.port, 0);  // the command line wins
    EXPECT_EQ(cfg.idleTimeoutSec, 30);
    EXPECT_EQ(cfg.logLevel, LogLevel::Debug);
    EXPECT_EQ(cfg.maxRows, 50);
    EXPECT_EQ(cfg.listen, QStringLiteral("127.0.0.1"));  // loopback unless told otherwise
    EXPECT_FALSE(cfg.Tls());

    // --set gives any setting of the file, over it
    TServerConfig set;
    // Starts from a fresh TServerConfig, so nothing left from the first parse can satisfy the
    // checks. The file has no login_timeout, so 3 comes from --set alone, while max_rows is 50 in
    // the file and must end as 7.
    ASSERT_TRUE(Parse(
        {QStringLiteral("--config"), ini, QStringLiteral("--set"),
         QStringLiteral("login_timeout=3"), QStringLiteral("--set"), QStringLiteral("max_rows=7")},
        &set, &error))
        << error.toStdString();
    EXPECT_EQ(set.loginTimeoutSec, 3);
    EXPECT_EQ(set.maxRows, 7);
    EXPECT_EQ(set.loginLockFailures, 100);  // defaults stay
    EXPECT_EQ(set.maxPendingPerAddress, 8);
}

TEST(ServerConfig, Refusals) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("bad.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The database line is valid, which leaves senha as the only reason to refuse this file.
    f.write("[server]\ndatabase=sqlite:a.db\nsenha=123\n");
    f.close();
    const QString db = QStringLiteral("--database=sqlite:a.db");
    // Apart from the empty list and the two --config cases, every entry carries a good database,
    // so that a refusal can only come from the argument after it.
    const QList<QStringList> bad = {
        {},                                                       // no database
        {db, QStringLiteral("--port"), QStringLiteral("70000")},  // port out of range
        {db, QStringLiteral("--port"), QStringLiteral("abc")},
        {db, QStringLiteral("--log-level"), QStringLiteral("verbose")},
        {db, QStringLiteral("--tls-cert"), QStringLiteral("c.pem")},  // key missing
        {db, QStringLiteral("--idle-timeout"), QStringLiteral("0")},
        {QStringLiteral("--config"), ini},  // unknown setting
        {QStringLiteral("--config"), dir.filePath(QStringLiteral("none.ini"))},
        {db, QStringLiteral("extra")},
        {db, QStringLiteral("--set"), QStringLiteral("login_timeout")},  // no value
        {db, QStringLiteral("--set"), QStringLiteral("senha=1")},        // unknown setting
        {db, QStringLiteral("--set"), QStringLiteral("login_timeout=0")},
        {db, QStringLiteral("--set"), QStringLiteral("max_password_checks=0")},
    };
    for (const QStringList& args : bad) {
        TServerConfig cfg;
        // Declared inside the loop: a message left by an earlier case would hide a refusal that
        // gives none.
        QString error;
        EXPECT_FALSE(Parse(args, &cfg, &error)) << args.join(u' ').toStdString();
        EXPECT_FALSE(error.isEmpty()) << args.join(u' ').toStdString();
    }
}

// The commented settings file that the package installs names every setting, and as it stands
// it is accepted.
TEST(ServerConfig, PackagedFileNamesEverySetting) {
    const QString path = QStringLiteral(PAG_SOURCE_DIR "/packaging/pag-appserver.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    for (const QString& key : KnownServerSettings()) {
        // Matches a key at the start of a line, active or behind one semicolon: for port, both
        // "port=6000" and ";port=6000" count, but "; port=6000" does not. The \n alternative is
        // needed because ^ alone matches only the start of the whole text.
        const QRegularExpression line(QStringLiteral("(^|\\n);?%1=").arg(key));
        EXPECT_TRUE(line.match(text).hasMatch()) << key.toStdString();
    }
    TServerConfig cfg;
    QString error;
    // No --database is given here, so the packaged file must itself set one on an active line.
    EXPECT_TRUE(Parse({QStringLiteral("--config"), path}, &cfg, &error)) << error.toStdString();
}
