// pag-db's companies, branches and operators on both engines: a company set up from nothing
// up to a login on a real server, the refusals, and the password asked on a terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Routines.h"
#include "schema/Documents.h"
#include "schema/Passwords.h"
#include "support/ProgramRun.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

namespace {

const QString kPassword = QStringLiteral("Primeiro-dia-42");

class Registry : public EngineTest {
  protected:
    ProgramRun PagDb(QStringList args, const QString& password = QString()) {
        args << QStringLiteral("--database") << db->Url();
        return RunProgram(QStringLiteral("pag-db"), args, password);
    }
    qint64 Count(const char* table) {
        return db->Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
            .toLongLong();
    }
    void SetUp() override {
        EngineTest::SetUp();
        if (!IsSkipped()) db = std::make_unique<TestDatabase>(GetParam());
    }
    std::unique_ptr<TestDatabase> db;
};

// The column where `text` starts in the line of `out` that holds it.
qsizetype Column(const QString& out, const QString& text) {
    for (const QString& line : out.split(u'\n'))
        if (line.contains(text)) return line.indexOf(text);
    return -1;
}

// From an empty database to an operator that the server lets in for its company, and not
// after deactivation.
TEST_P(Registry, FirstDaySetUpIsWhatTheServerChecks) {
    const QString cnpj = CompleteCnpj(QStringLiteral("112223330001"));
    const QString shownCnpj = FormatMaskText(PictPess(QStringLiteral("J")), cnpj);
    const struct {
        QStringList args;
        const char* out;
    } steps[] = {
        {{"company", "add", "--company", "1", "--name", "Comércio Alfa Ltda", "--cnpj", shownCnpj},
         "Empresa 01 cadastrada."},
        {{"company", "add", "--company", "02", "--name", "Beta Serviços"}, "Empresa 02"},
        {{"branch", "add", "--company", "01", "--branch", "10", "--name", "Matriz", "--ie",
          "110042490114"},
         "Filial 0010 cadastrada na empresa 01."},
        {{"branch", "add", "--company", "02", "--branch", "0020", "--name", "Beta Centro"},
         "Filial 0020"},
        {{"operator", "add", "--operator", "ANA", "--name", "Ana Souza"},
         "Operador ANA cadastrado"},
        {{"operator", "relate", "--operator", "ANA", "--company", "01"},
         "relacionado à empresa 01"},
        {{"operator", "relate", "--operator", "ANA", "--company", "1"}, "já estava relacionado"},
        {{"admin", "--operator", "ANA"}, "agora é administrador"},
    };
    for (const auto& s : steps) {
        const ProgramRun r = PagDb(s.args, kPassword);
        ASSERT_EQ(r.code, 0) << s.args.join(u' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(s.out))) << r.out.toStdString();
    }
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT NRINSJUREMPR FROM EMPRESA WHERE CDEMPRESA = '01'"))
                  .toString(),
              cnpj);
    EXPECT_TRUE(VerifyPassword(
        db->Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'ANA'"))
            .toString(),
        kPassword));

    // The lists: aligned columns, the CNPJ shown with its mask, and never a password hash.
    const ProgramRun companies = PagDb({"company", "list"});
    ASSERT_EQ(companies.code, 0) << companies.err.toStdString();
    EXPECT_EQ(Column(companies.out, QStringLiteral("CNPJ")), Column(companies.out, shownCnpj))
        << companies.out.toStdString();
    const ProgramRun ops = PagDb({"operator", "list"});
    ASSERT_EQ(ops.code, 0) << ops.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ANA +Ana Souza +sim +sim +definida +01$"),
                                   QRegularExpression::MultilineOption)
                    .match(ops.out)
                    .hasMatch())
        << ops.out.toStdString();
    EXPECT_FALSE(ops.out.contains(u"$argon2")) << ops.out.toStdString();
    const ProgramRun branches = PagDb({"branch", "list", "--company", "02"});
    EXPECT_TRUE(branches.out.contains(u"0020") && !branches.out.contains(u"0010"))
        << branches.out.toStdString();

    ServerProcess server(db->Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    auto call = [&](const char* branch) {
        return RunProgram(
            QStringLiteral("pagctl"),
            {QStringLiteral("--server"), server.Address(), QStringLiteral("--operator"),
             QStringLiteral("ANA"), QStringLiteral("call"), QStringLiteral("GetGeralPag"),
             QStringLiteral("[\"%1\"]").arg(QLatin1String(branch))},
            kPassword);
    };
    ProgramRun r = call("0010");
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    r = call("0020");  // a branch of a company she is not related to
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.out.contains(u"Empresa 02 não relacionada")) << r.out.toStdString();
    r = RunProgram(QStringLiteral("pagctl"),
                   {QStringLiteral("--server"), server.Address(), QStringLiteral("--operator"),
                    QStringLiteral("ANA"), QStringLiteral("status")},
                   kPassword);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    r = PagDb({"operator", "deactivate", "--operator", "ANA"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(PagDb({"operator", "list"})
                    .out.contains(QRegularExpression(QStringLiteral("^ANA +Ana Souza +não "),
                                                     QRegularExpression::MultilineOption)));
    r = call("0010");
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE((r.out + r.err).contains(u"Operador ou senha inválidos")) << r.err.toStdString();

    r = PagDb({"operator", "deactivate", "--operator", "ANA", "--off"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"reativado")) << r.out.toStdString();
    r = PagDb({"operator", "relate", "--operator", "ANA", "--company", "01", "--off"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = call("0010");  // in again, but no longer for company 01
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.out.contains(u"Empresa 01 não relacionada")) << r.out.toStdString();

    r = PagDb({"operator", "passwd", "--operator", "ANA"}, QStringLiteral("Outra-senha-7"));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(VerifyPassword(
        db->Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'ANA'"))
            .toString(),
        QStringLiteral("Outra-senha-7")));
}

// Each refusal names its reason, exits 1 (the database says no) or 2 (the command line is
// wrong), and writes nothing.
TEST_P(Registry, RefusalsNameTheReasonAndWriteNothing) {
    ASSERT_EQ(PagDb({"company", "add", "--company", "01", "--name", "Alfa"}).code, 0);
    ASSERT_EQ(PagDb({"operator", "add", "--operator", "ANA", "--name", "Ana"}, kPassword).code, 0);
    const QString hash =
        db->Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'ANA'"))
            .toString();
    QString badCnpj = CompleteCnpj(QStringLiteral("112223330001"));
    badCnpj[13] = QChar(u'0' + (badCnpj[13].digitValue() + 1) % 10);
    const QString null;  // no PAG_PASSWORD
    const struct {
        QStringList args;
        QString password;
        int code;
        const char* message;
    } cases[] = {
        {{"branch", "add", "--company", "09", "--branch", "1", "--name", "X"},
         null,
         1,
         "Empresa 09 não cadastrada."},
        {{"operator", "add", "--operator", "ANA", "--name", "Outra Ana"},
         QStringLiteral("nova"),
         1,
         "Operador ANA já cadastrado."},
        {{"company", "add", "--company", "03", "--name", "Gama", "--cnpj", badCnpj},
         null,
         2,
         "CNPJ inválido"},
        {{"operator", "add", "--operator", "BETO", "--name", "Beto"}, null, 2, "PAG_PASSWORD"},
        {{"operator", "add", "--operator", "BETO", "--name", "Beto"},
         QStringLiteral(""),
         2,
         "PAG_PASSWORD está vazia"},
        {{"operator", "add", "--operator", "BETO", "--name", "Beto", "--password", "x"},
         null,
         2,
         "opção desconhecida: --password"},
        {{"company", "add", "--company", "03", "--name", QString(41, u'é')},
         null,
         2,
         "mais de 40 caracteres (41)"},
        {{"company", "add", "--company", "123", "--name", "Gama"},
         null,
         2,
         "Código de empresa inválido"},
        {{"operator", "add", "--operator", "A_B", "--name", "X"},
         kPassword,
         2,
         "Código de operador inválido"},
        {{"operator", "add", "--operator", "BETO", "--name", "Beto", "--cnpj", "1"},
         kPassword,
         2,
         "--cnpj não se aplica a operator add"},
        {{"branch", "add", "--company", "01", "--name", "X"}, null, 2, "precisa de --branch"},
        {{"operator", "relate", "--operator", "NINGUEM", "--company", "01"},
         null,
         1,
         "Operador NINGUEM não cadastrado."},
        {{"operator", "passwd", "--operator", "NINGUEM"}, kPassword, 1, "não cadastrado"},
        {{"operator", "rename", "--operator", "ANA"}, null, 2, "uso:"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = PagDb(c.args, c.password);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message)))
            << c.args.join(u' ').toStdString() << ": " << r.err.toStdString();
    }
    EXPECT_EQ(Count("EMPRESA"), 1);
    EXPECT_EQ(Count("FILIAL"), 0);
    EXPECT_EQ(Count("OPERADOR"), 1);
    EXPECT_EQ(Count("OPEREMPRESA"), 0);
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR")).toString(), hash);
}

PAG_INSTANTIATE_ENGINES(Registry);

// pag-db on a terminal of its own (a pseudo-terminal): what the program wrote, and its exit
// code. `answers` are typed one at a time, each after the program's next prompt.
struct TerminalRun {
    int code = -1;
    QString screen;
    bool echoOffAtPrompt = true;
    bool echoOnAtEnd = false;
};

TerminalRun OnTerminal(const QStringList& args, const QStringList& answers) {
    std::vector<std::string> argStore{PAG_BIN_DIR "/pag-db"};
    for (const QString& a : args) argStore.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PAG_PASSWORD=", 13) != 0) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    TerminalRun run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    QByteArray seen;
    auto readFor = [&](int ms, const QByteArray& until) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && (until.isEmpty() || !seen.contains(until))) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, n);
        }
    };
    qsizetype answered = 0;
    for (const QString& a : answers) {
        readFor(20000, answered == 0 ? QByteArray("Senha de") : QByteArray("Repita"));
        termios t{};
        if (tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO)) run.echoOffAtPrompt = false;
        const QByteArray line = a.toUtf8() + '\n';
        if (write(master, line.constData(), static_cast<size_t>(line.size())) != line.size()) break;
        ++answered;
    }
    readFor(60000, QByteArray());  // to the end of the output
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {  // still waiting for input: the test fails
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    termios t{};
    run.echoOnAtEnd = tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO);
    close(master);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    run.screen = QString::fromUtf8(seen);
    return run;
}

TEST(RegistryTerminal, PasswordIsAskedTwiceWithoutEcho) {
    TestDatabase db;
    const QStringList add{QStringLiteral("operator"),   QStringLiteral("add"),
                          QStringLiteral("--operator"), QStringLiteral("ANA"),
                          QStringLiteral("--name"),     QStringLiteral("Ana"),
                          QStringLiteral("--database"), db.Url()};
    TerminalRun r = OnTerminal(add, {kPassword, QStringLiteral("Outra")});
    EXPECT_EQ(r.code, 1) << r.screen.toStdString();
    EXPECT_TRUE(r.screen.contains(u"não conferem")) << r.screen.toStdString();
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")).toInt(), 0);

    r = OnTerminal(add, {kPassword, kPassword});
    ASSERT_EQ(r.code, 0) << r.screen.toStdString();
    EXPECT_TRUE(r.echoOffAtPrompt);
    EXPECT_TRUE(r.screen.contains(u"Senha de ANA") && r.screen.contains(u"Repita a senha"))
        << r.screen.toStdString();
    EXPECT_FALSE(r.screen.contains(kPassword)) << "a senha apareceu no terminal";
    EXPECT_TRUE(VerifyPassword(
        db.Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'ANA'"))
            .toString(),
        kPassword));
    EXPECT_TRUE(r.echoOnAtEnd) << "o terminal ficou sem eco";
}

}  // namespace
