// pag-host's context: the system's host.conf, the user's, --settings and the command line, each
// over the one before; the window that asks for what is still missing and remembers it; and a
// run that starts from a host.conf alone, as the menu entry starts the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "HostOptions.h"
#include "HostSetupDialog.h"
#include "schema/DemoData.h"
#include "support/ProgramRun.h"
#include "support/ScreenTestSupport.h"

namespace {

// The lambda runs while the program's static data is set up, so the environment is registered
// before the tests start. GoogleTest takes ownership of the object, which is why nothing here
// deletes it. The constant exists just to run the lambda, hence maybe_unused.
[[maybe_unused]] const bool kRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new ScreenTestEnvironment("test_hostapp", false));
    return true;
}();

// Creates the missing parent folders and replaces whatever the file held. The file is closed when
// the function returns, so a program started next reads the full text. ASSERT_TRUE needs a void
// function and leaves only this helper: the test is marked failed, but the caller goes on.
void Write(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// The user's host.conf as the program finds it (XDG_CONFIG_HOME is the test's own folder).
QString UserConf() {
    return DefaultHostConfigFiles().user;
}

// Runs the real pag-host to its end without a display and returns its exit code and output.
// `extra` carries what should not go on the command line, such as PAG_PASSWORD.
ProgramRun Host(const QStringList& args, const QProcessEnvironment& extra = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Inserted last, so a caller's variable wins over the inherited one and over the offscreen
    // platform set above.
    env.insert(extra);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PAG_BIN_DIR "/pag-host"), args);
    return FinishProgram(p);
}

}  // namespace

// Calls the option reader directly, without starting the program. Each case adds one layer, and a
// key that the new layer leaves out keeps its earlier value. The branch is 0003 from the user's
// file, becomes 0004 with --settings, and stays 0004 in the last case because that command line
// gives no --branch.
TEST(HostConfig, SystemFileThenUserFileThenSettingsThenCommandLine) {
    QTemporaryDir dir;
    const THostConfigFiles files{dir.filePath(QStringLiteral("etc/host.conf")),
                                 dir.filePath(QStringLiteral("home/host.conf"))};
    const QString settings = dir.filePath(QStringLiteral("extra.ini"));
    // The line starting with a semicolon must be passed over as a comment. The database is given
    // in this file alone, so the first two cases show that the user's file and --settings add to
    // it rather than replace it.
    Write(files.system, QStringLiteral("; the packaged defaults\nserver=127.0.0.1:5000\n"
                                       "database=sqlite:/var/lib/pag20000/pag20000.db\n"));
    Write(files.user, QStringLiteral("company=02\nbranch=0003\noperator=ANA\n"));
    // The server list is quoted because it holds a comma. It must come back without the quotes and
    // with both entries.
    Write(settings, QStringLiteral("branch=0004\nserver=\"a:1,b:2\"\n"));
    const struct {
        const char* name;
        QStringList args;
        const char *server, *database, *company, *branch, *op;
    } cases[] = {
        {"system and user",
         {},
         "127.0.0.1:5000",
         "sqlite:/var/lib/pag20000/pag20000.db",
         "02",
         "0003",
         "ANA"},
        {"--settings over both",
         {QStringLiteral("--settings"), settings},
         "a:1,b:2",
         "sqlite:/var/lib/pag20000/pag20000.db",
         "02",
         "0004",
         "ANA"},
        {"command line over all",
         {QStringLiteral("--settings"), settings, QStringLiteral("--server"),
          QStringLiteral("app1:6000"), QStringLiteral("--database"),
          QStringLiteral("postgresql://pag@db/pag"), QStringLiteral("--company"),
          QStringLiteral("03"), QStringLiteral("--operator"), QStringLiteral("BETO")},
         "app1:6000",
         "postgresql://pag@db/pag",
         "03",
         "0004",
         "BETO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each case, so no value can carry over from the one before.
        THostOptions o;
        QString text;
        // The list begins with the program's name, as a real argument list does, and the case's
        // arguments follow it.
        ASSERT_EQ(ReadHostOptions(QStringList{QStringLiteral("pag-host")} + c.args, files, o, text),
                  THostRead::Ok)
            << text.toStdString();
        EXPECT_EQ(FormatServerList(o.servers), QLatin1String(c.server));
        // serverHost and serverPort hold the first entry of the list: for "a:1,b:2" the section
        // before the comma gives "a:1".
        EXPECT_EQ(o.serverHost + u':' + QString::number(o.serverPort),
                  QString::fromLatin1(c.server).section(u',', 0, 0));
        EXPECT_EQ(o.database, QLatin1String(c.database));
        EXPECT_EQ(o.company, QLatin1String(c.company));
        EXPECT_EQ(o.branch, QLatin1String(c.branch));
        EXPECT_EQ(o.operatorCode, QLatin1String(c.op));
        EXPECT_TRUE(MissingHostOptions(o).isEmpty())
            << MissingHostOptions(o).join(u',').toStdString();
    }

    // no files at all: everything is missing, in the order the window asks
    THostOptions none;
    QString text;
    // Missing values are not a reading error: the result is still Ok, and it is MissingHostOptions
    // that reports the gaps. The order of its list matters, since the comparison is by position.
    ASSERT_EQ(ReadHostOptions({QStringLiteral("pag-host")}, THostConfigFiles{}, none, text),
              THostRead::Ok);
    EXPECT_EQ(MissingHostOptions(none),
              (QStringList{QStringLiteral("server"), QStringLiteral("database"),
                           QStringLiteral("company"), QStringLiteral("branch"),
                           QStringLiteral("operator")}));
    // a bad server in a file names the file
    Write(files.user, QStringLiteral("server=sem-porta\n"));
    // "sem-porta" has no port. The system file still holds a valid server, but the reader must not
    // fall back to it: a malformed value in a higher layer stops the reading with UsageError.
    EXPECT_EQ(ReadHostOptions({QStringLiteral("pag-host")}, files, none, text),
              THostRead::UsageError);
    EXPECT_TRUE(text.contains(files.user)) << text.toStdString();
}

// Saves four answers into an existing file and reads it back. The save succeeds although the
// database URL holds a password; that key is simply left out, so this file alone would leave the
// database still to be asked for.
TEST(HostConfig, RemembersTheAnswersButNeverAPassword) {
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("cfg/pag20000/host.conf"));
    // A key that is not among the answers, put there first to show that saving merges into the
    // file instead of rewriting it.
    Write(user, QStringLiteral("timeout=5000\n"));
    THostOptions o;
    ASSERT_TRUE(ParseServerList(QStringLiteral("app1:5000,app2:5000"), o.servers));
    o.database = QStringLiteral("postgresql://pag:segredo@db/pag");
    o.company = QStringLiteral("01");
    o.branch = QStringLiteral("0001");
    QString error;
    // The keys to save are chosen by name, with the same names MissingHostOptions returns.
    ASSERT_TRUE(RememberHostOptions(user, o,
                                    {QStringLiteral("server"), QStringLiteral("database"),
                                     QStringLiteral("company"), QStringLiteral("branch")},
                                    error))
        << error.toStdString();
    QFile f(user);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(written.contains(u"segredo")) << written.toStdString();
    // The whole key must be absent, not just the password cut out of the URL.
    EXPECT_FALSE(written.contains(u"database")) << written.toStdString();

    // read back as the next start reads it, with the key that was there before
    THostOptions back;
    QString text;
    // Only the user's file is given, so the values checked below come from what was saved there.
    ASSERT_EQ(ReadHostOptions({QStringLiteral("pag-host")}, THostConfigFiles{QString(), user}, back,
                              text),
              THostRead::Ok)
        << text.toStdString();
    EXPECT_EQ(FormatServerList(back.servers), QStringLiteral("app1:5000,app2:5000"));
    EXPECT_EQ(back.company, QStringLiteral("01"));
    EXPECT_EQ(back.branch, QStringLiteral("0001"));
    EXPECT_EQ(back.timeoutMs, 5000);
}

// The window asks only for what is missing, refuses a malformed answer with the reason and the
// cursor on the field, and hands the answers over.
TEST(HostConfig, TheSetupWindowAsksForWhatIsMissing) {
    // Two of the five required options are known, which leaves server, database and branch for the
    // window to ask.
    THostOptions known;
    known.company = QStringLiteral("01");
    known.operatorCode = QStringLiteral("DEMO");
    const QStringList missing = MissingHostOptions(known);
    EXPECT_EQ(THostSetupDialog::Asks(missing),
              (QStringList{QStringLiteral("server"), QStringLiteral("database"),
                           QStringLiteral("branch")}));
    THostSetupDialog dlg(known, missing, QStringLiteral("~/.config/pag20000/host.conf"));
    dlg.show();
    // The clicks and focus checks below need a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Configuração da estação"));
    // A known option gets no field at all, so looking it up gives null.
    EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("edtEmpresa")), nullptr);
    auto* servers = dlg.findChild<QLineEdit*>(QStringLiteral("edtServidores"));
    auto* database = dlg.findChild<QLineEdit*>(QStringLiteral("edtBanco"));
    auto* branch = dlg.findChild<QLineEdit*>(QStringLiteral("edtFilial"));
    auto* problem = dlg.findChild<QLabel*>(QStringLiteral("lblProblema"));
    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("btnContinuar"));
    // findChild returns null for a name it does not find, so this must hold before the pointers
    // are used below.
    ASSERT_TRUE(servers && database && branch && problem && ok);
    for (QLineEdit* e : {servers, database, branch})
        EXPECT_FALSE(e->accessibleName().isEmpty()) << e->objectName().toStdString();

    // Each row spoils a single answer and keeps the other two valid, so the message and the focus
    // can be traced to that field. The third row is a well-formed URL, refused only for the
    // password in it.
    const struct {
        const char *servers, *database, *branch;
        QLineEdit* focus;
        const char* problem;
    } refused[] = {
        {"sem-porta", "sqlite:/x.db", "0001", servers, "Servidores inválidos"},
        {"a:1", "oracle://x", "0001", database, "Banco de dados inválido"},
        {"a:1", "postgresql://u:senha@h/d", "0001", database, "Tire a senha"},
        {"a:1", "sqlite:/x.db", "", branch, "Preencha o campo Filial"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.problem);
        servers->setText(QString::fromUtf8(c.servers));
        database->setText(QString::fromUtf8(c.database));
        branch->setText(QString::fromUtf8(c.branch));
        QTest::mouseClick(ok, Qt::LeftButton);
        // Rejected is also the result a QDialog starts with, so it cannot by itself tell a refused
        // answer from a closed window. The window still being visible does.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(problem->text().startsWith(QString::fromUtf8(c.problem)))
            << problem->text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), c.focus);
    }

    // The space after the comma is accepted and gone once the list is formatted again. The URL
    // below names a user but no password, so it passes where the third refused row did not.
    servers->setText(QStringLiteral("app1:5000, app2:5000"));
    database->setText(QStringLiteral("postgresql://estacao@db/pag"));
    branch->setText(QStringLiteral("0001"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    QString why;
    // Apply works on a copy of the known options and fills in the answers; the company, which was
    // not asked, must come through unchanged.
    THostOptions o = known;
    ASSERT_TRUE(dlg.Apply(o, why)) << why.toStdString();
    EXPECT_EQ(FormatServerList(o.servers), QStringLiteral("app1:5000,app2:5000"));
    EXPECT_EQ(o.serverPort, 5000);
    EXPECT_EQ(o.database, QStringLiteral("postgresql://estacao@db/pag"));
    EXPECT_EQ(o.branch, QStringLiteral("0001"));
    EXPECT_EQ(o.company, QStringLiteral("01"));
}

// As from the menu: no argument but the script, everything from the user's host.conf; then,
// once the screen has shown an error, a --screenshot run ends with 1.
TEST(HostConfig, AScriptedRunStartsFromAHostConfAlone) {
    // Declared before the server so that it is destroyed after it: the server must end before its
    // database goes away.
    TestDatabase db(Engine::SQLite, TestDatabase::Options{.demo = true});
    ServerProcess server(db.Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    // This goes to the user's configuration folder, not to a temporary folder of this test, which
    // is why it is removed after the first run.
    Write(UserConf(), QStringLiteral("server=%1\ndatabase=%2\ncompany=01\nbranch=0001\n"
                                     "operator=DEMO\n")
                          .arg(server.Address(), db.Url()));
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("roteiro.txt"));
    // The first step proves that the company from host.conf reached the screen. The wait comes
    // before the click because the filter window has to be open before its button can be pressed.
    Write(script, QStringLiteral("expect-text medCdEmpresa 01\n"
                                 "key Tab\n"
                                 "wait frmFiltroLancContPagar\n"
                                 "click sbtConfirma\n"
                                 "expect-no-error\n"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("PAG_PASSWORD"), db.Password());
    ProgramRun r = Host({QStringLiteral("--script"), script}, env);
    // Removed before the second run, so that run depends on its command line alone and later tests
    // do not find these values.
    QFile::remove(UserConf());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    const QString png = dir.filePath(QStringLiteral("tela.png"));
    // Here the options come from the command line, with company 77 instead of 01, which makes the
    // screen show an error.
    r = Host({QStringLiteral("--server"), server.Address(), QStringLiteral("--database"), db.Url(),
              QStringLiteral("--operator"), QStringLiteral("DEMO"), QStringLiteral("--company"),
              QStringLiteral("77"), QStringLiteral("--filter"), QStringLiteral("77,1,2,2024-01-25"),
              QStringLiteral("--screenshot"), png},
             env);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"erro:")) << r.err.toStdString();
    // QImage is null when the file is absent or cannot be read as a picture, so this covers both.
    EXPECT_FALSE(QImage(png).isNull()) << "the picture is still drawn";
    // Both output streams are searched, since an error message could repeat the password as easily
    // as normal output.
    EXPECT_FALSE((r.out + r.err).contains(db.Password()));
}

// A desktop on the server's machine may only read the SQLite file (group pag20000): it can
// open a WAL database only while its -wal and -shm files exist, which the server keeps while it
// runs, client or no client.
TEST(HostConfig, TheServerKeepsTheWalFilesForDesktopsThatOnlyRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pag.db"));
    const QString url = QStringLiteral("sqlite:") + path;
    // The database is created by a separate program that must end first: its connection is then
    // closed, and the files found later can only come from the server.
    QProcess init;
    init.start(QStringLiteral(PAG_BIN_DIR "/pag-db"),
               {QStringLiteral("init"), QStringLiteral("--database"), url});
    ASSERT_TRUE(init.waitForFinished(60000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    // nobody holds the file now: SQLite has removed them
    ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
    ServerProcess server(url);
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    // No client has connected at this point, so the server's own connection is what keeps both
    // files there.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-shm")));
    EXPECT_EQ(server.Stop(), 0) << server.Log().toStdString();
}

// A desktop on another machine: the reference data from PostgreSQL with the role the README
// gives (it reads what the screens read, not the password hashes), the filter listing through
// the server.
TEST(HostConfig, ADesktopReadsPostgresqlWithTheReadmesRole) {
    // PostgreSQL is optional on a test machine; without it the test is skipped, not failed.
    if (!TestDatabase::Available(Engine::PostgreSQL))
        GTEST_SKIP() << "PAG_TEST_PG_URL não definida: testes em PostgreSQL ignorados";
    TestDatabase db(Engine::PostgreSQL, TestDatabase::Options{.demo = true});
    ServerProcess server(db.Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    QUrl url(db.Url());
    // The URL's path starts with a slash, which mid(1) drops: "/pag" gives "pag", and the role
    // becomes "pag_estacao". PostgreSQL roles belong to the whole server, not to one database, so
    // building the name from the database's keeps it distinct.
    const QString name = url.path().mid(1);
    const QString role = name + QStringLiteral("_estacao");
    db.Exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
    // Removes the role however the test ends, including by a failed ASSERT. It is declared after
    // `db`, so it runs while the database still exists.
    struct Drop {
        TestDatabase& db;
        QString role;
        ~Drop() {
            // PostgreSQL refuses to drop a role that still holds privileges, so the grants must go
            // first.
            db.Exec(QStringLiteral("DROP OWNED BY %1").arg(role));
            db.Exec(QStringLiteral("DROP ROLE %1").arg(role));
        }
    } drop{db, role};
    // %1 is the role and %2 the database name. OPERADOR is granted column by column, which leaves
    // DSSENHAHASH out; OPCAOFILTRO is the one table the role may write.
    for (const QString& grant :
         {QStringLiteral("GRANT CONNECT ON DATABASE %2 TO %1"),
          QStringLiteral("GRANT SELECT ON EMPRESA, FILIAL, CLIENTE, FORNECEDOR, TIPOCTPAGAR, "
                         "OPEREMPRESA TO %1"),
          QStringLiteral("GRANT SELECT (CDOPERADOR, NMOPERADOR, IDATIVO) ON OPERADOR TO %1"),
          QStringLiteral("GRANT SELECT, INSERT, UPDATE ON OPCAOFILTRO TO %1")})
        db.Exec(grant.arg(role, name));
    // Only this copy of the URL changes to the restricted role. The server was started with the
    // original URL and keeps that user's rights.
    url.setUserName(role);
    url.setPassword(QString());

    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("roteiro.txt"));
    Write(script, QStringLiteral("key Tab\n"
                                 "wait frmFiltroLancContPagar\n"
                                 "click sbtConfirma\n"
                                 "expect-no-error\n"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("PAG_PASSWORD"), db.Password());
    const ProgramRun r =
        Host({QStringLiteral("--database"), url.toString(), QStringLiteral("--server"),
              server.Address(), QStringLiteral("--company"), QStringLiteral("01"),
              QStringLiteral("--branch"), QStringLiteral("0001"), QStringLiteral("--operator"),
              QStringLiteral("DEMO"), QStringLiteral("--script"), script},
             env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // and the hashes stay out of its reach
    QSqlQuery q(db.Db());
    // Takes on the role's rights within the test's own connection. This has to succeed, or the
    // next query would run with the original user's rights and prove nothing.
    ASSERT_TRUE(q.exec(QStringLiteral("SET ROLE %1").arg(role)));
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR")));
    // SET ROLE lasts as long as the session, so it is undone before anything else uses this
    // connection.
    ASSERT_TRUE(q.exec(QStringLiteral("RESET ROLE")));
}
