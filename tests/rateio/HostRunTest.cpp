// pag-host run twice by script against the suite's server: the first run apportions a demo
// payable and confirms it, the second shows the line as the server now has it.
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "RateioFixture.h"

namespace {

struct HostResult {
    int exitCode = -1;
    QString out, err;
};

}  // namespace

class HostRun : public RateioTest {
  protected:
    // With `external`, launched filtered to the open demo payable; else on the company alone.
    HostResult Host(const QString& script, bool external = true) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("roteiro.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(script.toUtf8());
        f.close();

        QSqlQuery q = Db().Exec(QStringLiteral("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE "
                                               "CDFILIAL = ? AND NRLANCTONF = ?"),
                                {QString::fromLatin1(Demo::kOpen300.CDFILIAL),
                                 QString::fromLatin1(Demo::kOpen300.NRLANCTONF)});
        EXPECT_TRUE(q.next());
        const QString due = q.value(0).toDate().toString(Qt::ISODate);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), Db().Password());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--database"), Db().Url(),
                         QStringLiteral("--server"),   Server().Address(),
                         QStringLiteral("--company"),  QStringLiteral("01"),
                         QStringLiteral("--branch"),   QStringLiteral("0001"),
                         QStringLiteral("--operator"), QStringLiteral("DEMO"),
                         QStringLiteral("--script"),   path};
        if (external)
            args << QStringLiteral("--filter") << QStringLiteral("01,100001,1001,%1").arg(due);
        p.start(QStringLiteral(PAG_BIN_DIR "/pag-host"), args);
        HostResult r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        } else if (p.exitStatus() == QProcess::NormalExit) {
            r.exitCode = p.exitCode();
        }
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

TEST_F(HostRun, SavedInOneRunShownByTheNext) {
    const HostResult save =
        Host(QStringLiteral("page tshFormulario\n"
                            "click sbtIncluir\n"
                            "on-dialog 71.651.061/0001-67\n"
                            "key Ctrl+Return\n"
                            "key Tab Tab\n"
                            "type 300,00\n"
                            "click sbtConfirmar\n"
                            "expect-no-error\n"));
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    EXPECT_EQ(Lines(Demo::kOpen300),
              (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA),
                                  Demo::kOpen300Value}}));

    const HostResult show =
        Host(QStringLiteral("page tshFormulario\n"
                            "expect-cell dbgDetaRat 0 2 300,00\n"
                            "print dbgDetaRat\n"
                            "expect-no-error\n"));
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    EXPECT_EQ(show.out.trimmed(),
              QStringLiteral("71.651.061/0001-67 | Transportes Pampa S.A. | 300,00 | 100,00%"));
}

// "Exportar lista…" (Ctrl+E) with the file name given to its dialog by the script: the list
// as the grid shows it, for a spreadsheet in Brazil; on the form page the payable's
// apportionment lines follow.
TEST_F(HostRun, ExportsTheListAsShown) {
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("lista.csv"));
    const QString form = dir.filePath(QStringLiteral("formulario.csv"));
    const HostResult run = Host(QStringLiteral("key Tab\n"
                                               "click sbtConfirma\n"
                                               "expect-no-error\n"
                                               "print dbgPadrao\n"
                                               "key Ctrl+E\n"
                                               "save-as %1\n"
                                               "expect-no-error\n"
                                               "row dbgPadrao 1004/1\n"
                                               "page tshFormulario\n"
                                               "click sbtExportar\n"
                                               "save-as %2\n"
                                               "expect-no-error\n")
                                    .arg(list, form),
                                false);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    auto read = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    };
    const QByteArray bytes = read(list);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "sem BOM";
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.takeLast(), QString());  // the last line ends too
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Vencimento;Fornecedor;Conta;Parc.;Doc. / Série;"
                                                "Valor Conta;Valor Líquido;Status"));
    // every row as the grid printed it, values without the thousands separator
    const QStringList shown = run.out.trimmed().split(u'\n');
    ASSERT_GT(shown.size(), 5);
    ASSERT_EQ(lines.size(), shown.size());
    const QRegularExpression date(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"));
    const QRegularExpression value(QStringLiteral("^-?\\d+,\\d\\d$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u';');
        QStringList grid = shown[i].split(QStringLiteral(" | "));
        ASSERT_EQ(cells.size(), 8) << lines[i].toStdString();
        EXPECT_TRUE(date.match(cells[0]).hasMatch()) << cells[0].toStdString();
        EXPECT_TRUE(value.match(cells[5]).hasMatch()) << cells[5].toStdString();
        EXPECT_EQ(cells[5], cells[6]);
        grid[5].remove(u'.');
        grid[6].remove(u'.');
        EXPECT_EQ(cells, grid);
    }

    const QString f = QString::fromUtf8(read(form).mid(3));
    const qsizetype cc =
        f.indexOf(QStringLiteral("\r\n\r\nRateio por centro de custo\r\n"
                                 "Filial;Nome da Filial;C. de Custo;"
                                 "Nome do Centro de Custo;Percentual;Valor\r\n"));
    const qsizetype cli =
        f.indexOf(QStringLiteral("\r\n\r\nRateio por cliente\r\n"
                                 "Cliente;Razão Social;Valor"));
    EXPECT_TRUE(f.startsWith(QStringLiteral("Contas a pagar\r\nVencimento;"))) << f.toStdString();
    EXPECT_GT(cc, 0) << f.toStdString();
    EXPECT_GT(cli, cc) << f.toStdString();
    EXPECT_GT(f.mid(cli).count(QStringLiteral("\r\n")), 4) << "sem linhas de rateio por cliente";
}

TEST_F(HostRun, TheStatusBarSaysWhatToDoFirst) {
    const HostResult r = Host(QStringLiteral("expect-text lblDica Digite a empresa e tecle Tab "
                                             "(ou clique em Filtrar) para escolher as contas a "
                                             "pagar; depois clique numa conta e na folha "
                                             "Formulário para ver e fazer o rateio.\n"),
                              false);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// A save in one run, then "Histórico do rateio" (Ctrl+H) in the next: the dialog's grid shows
// the inclusion by the demo operator, readable by the script.
TEST_F(HostRun, HistoryShowsTheSaveOfTheRunBefore) {
    Db().Exec(QStringLiteral("DELETE FROM AUDRATEIOCLI WHERE CDFILIAL = ? AND NRLANCTONF = ?"),
              {QString::fromLatin1(Demo::kOpen300.CDFILIAL),
               QString::fromLatin1(Demo::kOpen300.NRLANCTONF)});
    const HostResult save =
        Host(QStringLiteral("page tshFormulario\n"
                            "click sbtIncluir\n"
                            "on-dialog 71.651.061/0001-67\n"
                            "key Ctrl+Return\n"
                            "key Tab Tab\n"
                            "type 300,00\n"
                            "click sbtConfirmar\n"
                            "expect-no-error\n"));
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    const HostResult show =
        Host(QStringLiteral("key Ctrl+H\n"
                            "expect-cell dbgHistorico 0 1 DEMO\n"
                            "expect-cell dbgHistorico 0 2 inclusão\n"
                            "expect-cell dbgHistorico 0 7 300,00\n"
                            "print dbgHistorico\n"
                            "click btnFechar\n"
                            "expect-no-error\n"));
    Db().Exec(QStringLiteral("DELETE FROM AUDRATEIOCLI WHERE CDFILIAL = ? AND NRLANCTONF = ?"),
              {QString::fromLatin1(Demo::kOpen300.CDFILIAL),
               QString::fromLatin1(Demo::kOpen300.NRLANCTONF)});
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    const QStringList rows = show.out.trimmed().split(u'\n');
    ASSERT_EQ(rows.size(), 1) << show.out.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d \\| "
                                                  "DEMO \\| inclusão \\| 0001 \\| \\S+ \\| .+ \\|  "
                                                  "\\| 300,00$"))
                    .match(rows[0])
                    .hasMatch())
        << rows[0].toStdString();
}
