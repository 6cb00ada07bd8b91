// The conventions every program keeps on its command line: help, usage errors and missing
// options in Portuguese (Qt's own texts too), and the exit codes 0 done, 1 failed, 2 usage.
// pagctl's arguments from a file or standard input, and its status table.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "core/Cli.h"
#include "schema/DemoData.h"
#include "support/ProgramRun.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

namespace {

// The program with no display at all, in an English locale: the texts must still be
// Portuguese.
ProgramRun Program(const QString& name, const QStringList& args, const QByteArray& input = {},
                   const QString& password = {}) {
    // The child gets a copy of the test's own environment with a few changes, so PATH and TMPDIR
    // still reach it. The result carries the exit code and both output streams, which the tests
    // below compare.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value inherited from the test run, such as offscreen, would let
    // a program start that in fact needs a display.
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(var));
    // LANG keeps the character set at UTF-8, so accented texts can be compared, while LANGUAGE
    // asks for English.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    // An empty password means none: the variable is removed, so that one set in the caller's shell
    // cannot reach the program. An empty password therefore cannot be tested through this helper.
    if (password.isEmpty())
        env.remove(QStringLiteral("PAG_PASSWORD"));
    else
        env.insert(QStringLiteral("PAG_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PAG_BIN_DIR "/") + name, args);
    // The test is for null, not empty: the default {} leaves standard input open and unwritten,
    // while a non-null but empty array closes it at once. Closing matters after a write, since a
    // program that reads to the end of its input would otherwise wait forever.
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    return FinishProgram(p, 60000);
}

// Looks for fragments of Qt's English command-line texts, matching case. Empty text passes, so
// callers also check for a Portuguese text that must be there.
void ExpectPortuguese(const QString& text) {
    for (const char* english : {"Usage:", "Options:", "Unknown option", "Missing value", "Displays",
                                "Arguments:", "Unexpected"})
        EXPECT_FALSE(text.contains(QLatin1String(english))) << english << " in:\n"
                                                            << text.toStdString();
}

}  // namespace

// Each row is one run, with the exit code and a fragment that must be shown. Only bad or missing
// arguments are tried, so no server or database has to exist for these cases.
TEST(CommandLine, EveryProgramSpeaksPortugueseAndKeepsTheExitCodes) {
    const struct {
        const char* program;
        QStringList args;
        int code;
        const char* says;  // on standard output for the help, on standard error otherwise
    } cases[] = {
        {"pag-host", {"--help"}, 0, "Uso:"},
        {"pag-appserver", {"--help"}, 0, "Uso:"},
        {"pag-db", {"--help"}, 0, "Uso:"},
        {"pagctl", {"--help"}, 0, "Uso:"},
        {"pag-host", {"--help-all"}, 0, "Uso:"},
        {"pag-host", {"--nada"}, 2, "pag-host: opção desconhecida: --nada"},
        {"pag-appserver", {"--nada"}, 2, "pag-appserver: opção desconhecida: --nada"},
        {"pag-db", {"init", "--nada"}, 2, "pag-db: opção desconhecida: --nada"},
        {"pagctl", {"--nada", "status"}, 2, "pagctl: opção desconhecida: --nada"},
        {"pag-host", {"--database"}, 2, "pag-host: faltando valor"},
        {"pag-host", {"--screenshot", "x.png"}, 2, "pag-host: falta --server HOST:PORTA"},
        {"pag-appserver", {"--port", "0"}, 2, "pag-appserver: falta --database URL."},
        {"pag-db", {"init"}, 2, "pag-db: falta --database URL."},
        {"pag-db", {"unlock", "--database", "sqlite:x.db"}, 2, "pag-db: falta --operator OP."},
        {"pagctl", {"status"}, 2, "pagctl: falta --server HOST:PORTA."},
        {"pagctl", {"--server", "127.0.0.1:9", "status"}, 2, "pagctl: falta --operator OP."},
        {"pag-host", {"a-mais"}, 2, "pag-host: argumento inesperado: a-mais"},
        {"pag-appserver", {"a-mais"}, 2, "pag-appserver: argumento inesperado: a-mais"},
    };
    for (const auto& c : cases) {
        // Names the program and its arguments in every failure of this round, as the checks below
        // are shared by all rows.
        SCOPED_TRACE(
            QStringLiteral("%1 %2").arg(QLatin1String(c.program), c.args.join(u' ')).toStdString());
        const ProgramRun r = Program(QString::fromLatin1(c.program), c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        // The exit code chooses the stream: help that was asked for (0) belongs on standard
        // output, a complaint (2) on standard error. A right text on the wrong stream fails.
        const QString shown = c.code == 0 ? r.out : r.err;
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.says))) << shown.toStdString();
        if (c.code == 0) {
            EXPECT_TRUE(r.out.contains(u"Opções:")) << r.out.toStdString();
        }
        // Only an unknown option must point to --help; the rows about a missing option or value
        // are not held to this.
        if (c.code == 2 && r.err.contains(u"opção desconhecida")) {
            EXPECT_TRUE(r.err.contains(u"--help para ver as opções")) << r.err.toStdString();
        }
        // Both streams are searched, so an English text fails wherever it was printed.
        ExpectPortuguese(r.out + r.err);
    }
    // the server's settings, in the help too
    const ProgramRun help = Program(QStringLiteral("pag-appserver"), {QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(u"Arquivo de configuração (INI, seção [server])"))
        << help.out.toStdString();
    // Checked apart because ExpectPortuguese does not list this heading.
    EXPECT_FALSE(help.out.contains(u"Settings file")) << help.out.toStdString();
}

// A batch larger than one command-line argument may be (128 KiB) reaches the server from
// standard input or a file; the status table's columns line up whatever their contents.
TEST(CommandLine, PagctlTakesItsArgumentsFromStandardInputOrAFile) {
    // Declared before the server, so it is destroyed after it: the server is gone before its
    // database is.
    TestDatabase db(Engine::SQLite, TestDatabase::Options{.demo = true});
    ServerProcess server(db.Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    // The part common to the calls below; each appends a method and its arguments after "call".
    const QStringList call{QStringLiteral("--server"), server.Address(),
                           QStringLiteral("--operator"), QString::fromLatin1(Demo::kOperator),
                           QStringLiteral("call")};

    ProgramRun r = Program(QStringLiteral("pagctl"),
                           call + QStringList{QStringLiteral("GetCliente"),
                                              QStringLiteral("--args-file"), QStringLiteral("-")},
                           QByteArray("[\"") + Demo::kClientA + "\"]", db.Password());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The answer is an array of three: the status at 0 and the data at 2. The demo client must
    // give exactly one row.
    QJsonArray answer = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(answer.size(), 3) << r.out.toStdString();
    EXPECT_EQ(answer.at(2).toObject().value(QStringLiteral("rows")).toArray().size(), 1)
        << r.out.toStdString();

    // 300 000 characters: too long for a command-line argument, fine in a file
    QTemporaryDir dir;
    // The inner block closes the file, which flushes it, before pagctl opens it.
    const QString file = dir.filePath(QStringLiteral("args.json"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // With the brackets and quotes this makes 300 004 bytes, against a limit of 131 072 for
        // one argument.
        f.write("[\"" + QByteArray(300000, '9') + "\"]");
    }
    r = Program(
        QStringLiteral("pagctl"),
        call + QStringList{QStringLiteral("GetCliente"), QStringLiteral("--args-file"), file}, {},
        db.Password());
    answer = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(answer.size(), 3) << r.out.left(200).toStdString() << r.err.toStdString();
    // Whether the server accepts such a code is left open. What counts is that a whole answer came
    // back and that the exit code follows its status: 0 for 0, 1 for anything else.
    EXPECT_EQ(r.code, answer.at(0).toInt() == 0 ? 0 : 1);

    // Arguments that are not a JSON array, or are cut short, are usage errors (2); a file that
    // cannot be read is a failure (1). The last row gives a readable file and inline arguments
    // together, so only the combination can be refused.
    const struct {
        QStringList args;
        QByteArray input;
        int code;
        const char* says;
    } refused[] = {
        {{QStringLiteral("GetCliente"), QStringLiteral("--args-file"), QStringLiteral("-")},
         "{\"not\": \"an array\"}",
         2,
         "os argumentos devem ser um array JSON"},
        {{QStringLiteral("GetCliente"), QStringLiteral("--args-file"), QStringLiteral("-")},
         "[1,",
         2,
         "os argumentos devem ser um array JSON"},
        {{QStringLiteral("GetCliente"), QStringLiteral("--args-file"),
          dir.filePath(QStringLiteral("nao-existe.json"))},
         {},
         1,
         "não foi possível ler os argumentos de"},
        {{QStringLiteral("GetCliente"), QStringLiteral("[]"), QStringLiteral("--args-file"), file},
         {},
         2,
         "uso: pagctl"},
    };
    for (const auto& c : refused) {
        const ProgramRun x =
            Program(QStringLiteral("pagctl"), call + c.args, c.input, db.Password());
        EXPECT_EQ(x.code, c.code) << c.says << ": " << x.err.toStdString();
        EXPECT_TRUE(x.err.contains(QString::fromUtf8(c.says))) << x.err.toStdString();
        ExpectPortuguese(x.err);
    }

    // a wrong password is a failure, not a usage error
    r = Program(QStringLiteral("pagctl"),
                call + QStringList{QStringLiteral("GetCliente"), QStringLiteral("[\"1\"]")}, {},
                QStringLiteral("errada"));
    EXPECT_EQ(r.code, 1) << r.err.toStdString();

    r = Program(QStringLiteral("pagctl"),
                {QStringLiteral("--server"), server.Address(), QStringLiteral("--operator"),
                 QString::fromLatin1(Demo::kOperator), QStringLiteral("status")},
                {}, db.Password());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Drops the first non-empty line; what is left must be the title row and at least two more.
    QStringList table = r.out.split(u'\n', Qt::SkipEmptyParts).mid(1);
    ASSERT_GE(table.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(table.first().startsWith(u"método ")) << r.out.toStdString();
    for (const QString& line : table) {
        // Sizes count characters, not bytes, so the accent in the title does not upset the
        // comparison. Equal lengths with no trailing blank mean that the last column is aligned to
        // the right.
        EXPECT_EQ(line.size(), table.first().size()) << r.out.toStdString();
        // every figure ends where its title ends
        EXPECT_EQ(line.lastIndexOf(QRegularExpression(QStringLiteral("\\S"))), line.size() - 1);
    }
}

// Qt's own widgets, with the translations every program loads: the edit menu and the file
// dialog.
TEST(CommandLine, QtsOwnTextsArePortuguese) {
    // Must come before the widgets are made, as they take their texts when they are built.
    ASSERT_TRUE(cli::InstallPortuguese()) << "qt6-translations-l10n is not installed";
    QLineEdit edit;
    // The caller owns this menu. Declared after the line edit, it is destroyed first.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList actions;
    // Strips the mnemonic mark and the shortcut after the tab: "&Copiar\tCtrl+C" becomes "Copiar".
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) actions << a->text().remove(u'&').section(u'\t', 0, 0);
    for (const char* want : {"Desfazer", "Copiar", "Colar"})
        EXPECT_TRUE(actions.contains(QString::fromUtf8(want))) << actions.join(u'|').toStdString();
    QFileDialog dialog;
    // A native dialog would not have Qt's own labels to search.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text().remove(u'&');
    EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("File name:"))) << labels.join(u'|').toStdString();
    // Accepts the Brazilian or the European wording. This check also fails if no labels were
    // found, a case the two above would pass.
    EXPECT_TRUE(labels.contains(QStringLiteral("Nome do arquivo:")) ||
                labels.contains(QStringLiteral("Nome do ficheiro:")))
        << labels.join(u'|').toStdString();
}
