// pag-host run twice by script against the suite's server: the first run apportions a demo
// payable and confirms it, the second shows the line as the server now has it.
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include "RateioFixture.h"
#include "core/Values.h"
#include "support/HostScriptRun.h"
#include "support/XlsxRead.h"

// On the form page, one line of client A (chosen in the search) for the whole 300,00,
// confirmed.
const QString kSaveClientA300 = QStringLiteral(
    "page tshFormulario\n"
    "click sbtIncluir\n"
    "on-dialog 71.651.061/0001-67\n"
    "key Ctrl+Return\n"
    "key Tab Tab\n"
    "type 300,00\n"
    "click sbtConfirmar\n"
    "expect-no-error\n");

// Each test writes a script for the host, runs it through Host and judges it by exit code, output
// and error text. What the run saved is then read from the database with Lines, after the program
// has ended, so the checks do not depend on what the screen claimed. Runs share nothing here but
// the server and its data, which is what lets one run verify another.
class HostRun : public RateioTest {
  protected:
    // The --server argument when set; the suite's server otherwise.
    QString serverArg;
    // With `external`, launched filtered to `payable` (its supplier, document and due date);
    // else on the company alone. With `x`, under a throw-away X server with a window manager
    // instead of off-screen.
    HostResult Host(const QString& script, bool external = true, bool x = false,
                    const Demo::TPayableKey& payable = Demo::kOpen300) {
        // Read at every call rather than kept as constants, so the filter follows the due date the
        // database has at that moment, even when a test has changed it.
        QSqlQuery q = Db().Exec(
            QStringLiteral("SELECT v.DTATUAVENPAG, c.CDFORNECED, c.NRNOTAFISC FROM VENCPAGAR v "
                           "JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND "
                           "c.NRLANCTONF = v.NRLANCTONF WHERE v.CDFILIAL = ? AND "
                           "v.NRLANCTONF = ? AND v.NRPARCELAPAG = ?"),
            {QString::fromLatin1(payable.CDFILIAL), QString::fromLatin1(payable.NRLANCTONF),
             QString::fromLatin1(payable.NRPARCELAPAG)});
        // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in
        // a function that returns HostResult.
        EXPECT_TRUE(q.next());
        const QString due = q.value(0).toDate().toString(Qt::ISODate);
        // Gives 01,supplier,document,yyyy-mm-dd. The installment is not part of it, so
        // installments of the same document that fall due on the same day all match;
        // CopiedSplitThroughTheScreen relies on that.
        const QString filter =
            QStringLiteral("01,%1,%2,%3").arg(q.value(1).toString(), q.value(2).toString(), due);
        // Ends the read before the program starts, as the server may write to these tables during
        // the run.
        q.finish();

        HostScriptRun run;
        run.databaseUrl = Db().Url();
        run.server = serverArg.isEmpty() ? Server().Address() : serverArg;
        run.password = Db().Password();
        // Without `external` the filter keeps its default and the text built above goes unused;
        // the script then has to choose the payables itself.
        if (external) run.filter = filter;
        if (x) {
            run.platform = QStringLiteral("xcb");
            // The program and its arguments are expected after this list: sh -c takes the first as
            // $0 and the rest as $@, and exec puts the program in the shell's place, so its exit
            // code is the one that comes back. The loop tries 600 times, 0.1 s apart, for the
            // property a window manager sets on the root window; after about a minute it goes on
            // regardless. -a picks a free display number, so parallel runs do not collide.
            run.wrapper = {QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("sh"),
                           QStringLiteral("-c"),
                           // the window manager up before the program, however long it takes
                           QStringLiteral("openbox >/dev/null 2>&1 & "
                                          "for i in $(seq 600); do xprop -root "
                                          "_NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "
                                          "'window id' && break; sleep 0.1; done; "
                                          "exec \"$0\" \"$@\"")};
        }
        return run.Run(script);
    }
};

TEST_F(HostRun, SavedInOneRunShownByTheNext) {
    const HostResult save = Host(kSaveClientA300);
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    // The save is checked in the database first, so if the second run shows something else, the
    // fault lies in reading or showing and not in saving.
    EXPECT_EQ(Lines(Demo::kOpen300),
              (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA),
                                  Demo::kOpen300Value}}));

    // Column 2 of the lines grid is the value and column 3 its share of the total. The script
    // types nothing, so the 300,00 can only have been loaded.
    const HostResult show =
        Host(QStringLiteral("page tshFormulario\n"
                            "expect-cell dbgDetaRat 0 2 300,00\n"
                            "print dbgDetaRat\n"
                            "expect-no-error\n"));
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    // The whole output must be this one row, so a second line in the grid would fail too. The
    // share is 300,00 of 300,00, hence 100,00%.
    EXPECT_EQ(show.out.trimmed(),
              QStringLiteral("71.651.061/0001-67 | Transportes Pampa S.A. | 300,00 | 100,00%"));
}

// --server takes a list: a server that is not there is passed over, at login and after.
TEST_F(HostRun, ServerListPassesOverAServerThatIsNotThere) {
    // Port 0 makes the system choose a free port; once the probe is closed, its number is an
    // address where nothing should be listening.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString gone = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // The dead address comes first, so the live server is reached only if the host goes on down
    // the list.
    serverArg = gone + u',' + Server().Address();
    const HostResult r =
        Host(QStringLiteral("page tshFormulario\n"
                            "click sbtVerificar\n"
                            "expect-no-error\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The first entry is well formed though nobody answers there; the empty one and the x, which
    // has no port, are not. A malformed list stops the program with exit code 2 and a message,
    // unlike an absent server, which is passed over.
    serverArg = gone + QStringLiteral(",,x");
    const HostResult bad = Host(QStringLiteral("expect-no-error\n"));
    EXPECT_EQ(bad.exitCode, 2) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains(u"pag-host: endereço do servidor inválido"))
        << bad.err.toStdString();
}

// The workbench end to end: the figures follow the typing (a share typed as a percentage), and
// the stored lines are the exact cents.
TEST_F(HostRun, FiguresAndPercentagesThroughTheScreen) {
    // The clients go into the script masked, as the search is given them. The arg() call at the
    // end replaces only a % followed by a digit, so the typed percentages, where a line break
    // follows the sign, stay as they are.
    const QString a = Masked(QString::fromLatin1(Demo::kClientA));
    const QString b = Masked(QString::fromLatin1(Demo::kClientB));
    // A new line takes the whole balance, so the balance falls from 300,00 to 0,00 at once. Typing
    // 33,333% makes 99,999, rounded to 100,00, and leaves 200,00; the grid then shows the share
    // worked back from the cents, 33,33%. Down opens a second line, which takes those 200,00.
    // Typing 66,667% makes 200,001, rounded to 200,00, and the sum closes at 300,00.
    const HostResult run = Host(QStringLiteral("page tshFormulario\n"
                                               "expect-text edtTotalRateio 300,00\n"
                                               "expect-text edtSomaRateio 0,00\n"
                                               "expect-text edtSaldoRateio 300,00\n"
                                               "click sbtIncluir\n"
                                               "expect-text edtSaldoRateio 0,00\n"
                                               "on-dialog %1\n"
                                               "key Ctrl+Return\n"
                                               "key Tab Tab\n"
                                               "type 33,333%\n"
                                               "expect-text edtSomaRateio 100,00\n"
                                               "expect-text edtSaldoRateio 200,00\n"
                                               "key Return\n"
                                               "expect-cell dbgDetaRat 0 3 33,33%\n"
                                               "key Down\n"
                                               "expect-text edtSaldoRateio 0,00\n"
                                               "key Home\n"
                                               "on-dialog %2\n"
                                               "key Ctrl+Return\n"
                                               "key Tab Tab\n"
                                               "type 66,667%\n"
                                               "expect-text edtSomaRateio 300,00\n"
                                               "click sbtConfirmar\n"
                                               "expect-text edtSaldoRateio 0,00\n"
                                               "expect-no-error\n")
                                    .arg(a, b));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    // Whole cents are stored, not 99,999 and 200,001, so the two lines add up to the payable
    // exactly.
    EXPECT_EQ(
        Lines(Demo::kOpen300),
        (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA), 100.00},
                           {QStringLiteral("0001"), QString::fromLatin1(Demo::kClientB), 200.00}}));
}

TEST_F(HostRun, EvenSplitThroughTheScreen) {
    const QString branch = QStringLiteral("0001");
    // 50 + 30 + 20 is already 100,00, so the balance starts at 0,00, and the uneven values let the
    // split be seen to change every line.
    SetLines(Demo::kOpen100, {{branch, QString::fromLatin1(Demo::kClientA), 50},
                              {branch, QString::fromLatin1(Demo::kClientB), 30},
                              {branch, QStringLiteral("200004"), 20}});
    // 100,00 in 3 is 33,33 each, which makes 99,99; the remaining 0,01 goes to one line. All
    // remainders are equal, so the tie gives it to the first row: 33,34 in row 0 and 33,33 in row
    // 1. Return accepts the preview, and typing 33,34 repeats the value row 0 already has, so the
    // sum stays at 100,00 for the confirmation.
    const HostResult run = Host(QStringLiteral("page tshFormulario\n"
                                               "expect-text edtSaldoRateio 0,00\n"
                                               "cell dbgDetaRat 0 2\n"
                                               "click sbtDividir\n"
                                               "expect-text lblPrevisao Total a ratear: 100,00 "
                                               "em 3 linha(s). A sobra da divisão (0,01) vai, um "
                                               "centavo por linha, para as linhas marcadas: as "
                                               "de maior resto e, no empate, as primeiras.\n"
                                               "key Return\n"
                                               "expect-cell dbgDetaRat 0 2 33,34\n"
                                               "expect-cell dbgDetaRat 1 2 33,33\n"
                                               "expect-text edtSomaRateio 100,00\n"
                                               "type 33,34\n"
                                               "click sbtConfirmar\n"
                                               "expect-no-error\n"),
                                true, false, Demo::kOpen100);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    // the lines come ordered by name: the first one, 200004, took the leftover cent
    EXPECT_EQ(Lines(Demo::kOpen100),
              (QList<StoredLine>{{branch, QString::fromLatin1(Demo::kClientA), 33.33},
                                 {branch, QString::fromLatin1(Demo::kClientB), 33.33},
                                 {branch, QStringLiteral("200004"), 33.34}}));
}

// Copying the split of the payable's other installment: the external filter lists both once
// they fall due on the same day; the copy is rescaled to this one's total and confirmed.
TEST_F(HostRun, CopiedSplitThroughTheScreen) {
    const QString branch = QStringLiteral("0001");
    // Both keys are pairs in the order NRLANCTONF, NRPARCELAPAG, so they can be joined into the
    // bind lists below.
    const QVariantList first{QString::fromLatin1(Demo::kExternal.NRLANCTONF),
                             QString::fromLatin1(Demo::kExternal.NRPARCELAPAG)};
    const QVariantList second{QString::fromLatin1(Demo::kExternalSecond.NRLANCTONF),
                              QString::fromLatin1(Demo::kExternalSecond.NRPARCELAPAG)};
    // The original due date has to be read before the update further down overwrites it.
    QSqlQuery due =
        Db().Exec(QStringLiteral("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE NRLANCTONF = ? AND "
                                 "NRPARCELAPAG = ?"),
                  second);
    ASSERT_TRUE(due.next());
    const QVariant secondDue = due.value(0);
    due.finish();  // no read left open beside the server's writes
    // The destructor puts the due date back however the test ends, including when an ASSERT
    // returns early. It is built before the update, so there is no moment when the date is changed
    // and nothing is set to restore it. Its binds are the old date followed by the key, in the
    // order of the placeholders.
    struct TRestore {
        RateioTest* t;
        QVariantList binds;
        ~TRestore() {
            t->Db().Exec(QStringLiteral("UPDATE VENCPAGAR SET DTATUAVENPAG = ? WHERE "
                                        "NRLANCTONF = ? AND NRPARCELAPAG = ?"),
                         binds);
        }
    } restore{this, QVariantList{secondDue} + second};
    // The inner SELECT takes the first installment's key and the outer WHERE the second's, hence
    // first + second. Swapped, the date would go the other way and the restore above would not
    // undo it.
    Db().Exec(QStringLiteral("UPDATE VENCPAGAR SET DTATUAVENPAG = (SELECT DTATUAVENPAG FROM "
                             "VENCPAGAR WHERE NRLANCTONF = ? AND NRPARCELAPAG = ?) WHERE "
                             "NRLANCTONF = ? AND NRPARCELAPAG = ?"),
              first + second);
    // Makes the target's total 100,00, the figure the script expects in edtTotalRateio before
    // copying.
    Db().Exec(QStringLiteral("UPDATE RATCTPAGAR SET VRRATCCCTPAG = 100 WHERE NRLANCTONF = ? AND "
                             "NRPARCELAPAG = ?"),
              first);
    // The source adds up to 150 and the target is 100, so values copied without rescaling would
    // leave the balance wrong. Each third of 100,00 is 33,33, and the leftover cent goes to one
    // line.
    SetLines(Demo::kExternalSecond, {{branch, QString::fromLatin1(Demo::kClientA), 50},
                                     {branch, QString::fromLatin1(Demo::kClientB), 50},
                                     {branch, QStringLiteral("200004"), 50}});

    // The target starts with no lines, so its balance is the full 100,00. Ctrl+R opens the copy
    // dialog, and Return takes the source it offers. The cent lands on row 0, as 33,34, while row
    // 2 shows 33,33%. Retyping the 33,34 changes no amount, so the lines still close when
    // confirmed.
    const HostResult run = Host(QStringLiteral("page tshFormulario\n"
                                               "expect-text edtTotalRateio 100,00\n"
                                               "expect-text edtSaldoRateio 100,00\n"
                                               "cell dbgRateio 0 0\n"
                                               "key Ctrl+R\n"
                                               "on-dialog\n"
                                               "key Return\n"
                                               "expect-text edtSomaRateio 100,00\n"
                                               "expect-text edtSaldoRateio 0,00\n"
                                               "expect-cell dbgDetaRat 0 2 33,34\n"
                                               "expect-cell dbgDetaRat 2 3 33,33%\n"
                                               "cell dbgDetaRat 0 2\n"
                                               "type 33,34\n"
                                               "click sbtConfirmar\n"
                                               "expect-no-error\n"),
                                true, false, Demo::kExternal);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Lines(Demo::kExternal),
              (QList<StoredLine>{{branch, QString::fromLatin1(Demo::kClientA), 33.33},
                                 {branch, QString::fromLatin1(Demo::kClientB), 33.33},
                                 {branch, QStringLiteral("200004"), 33.34}}));
}

// "Exportar lista…" (Ctrl+E) with the file name given to its dialog by the script: the list
// as the grid shows it, for a spreadsheet in Brazil; on the form page the payable's
// apportionment lines follow.
class HostRunExport : public HostRun, public ::testing::WithParamInterface<bool> {};

// One run prints the list and then exports it as CSV, as a spreadsheet and from the form page. The
// printed grid is the reference: the CSV is compared with it row by row, and the spreadsheet with
// the CSV, so an error in the first comparison carries over to the second.
TEST_P(HostRunExport, ExportsTheListAsShown) {
    const bool x = GetParam();
    // Only the variant under X needs these two programs; the off-screen one runs on every machine.
    if (x && (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
              QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()))
        GTEST_SKIP() << "xvfb-run ou openbox ausente";
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("lista.csv"));
    const QString form = dir.filePath(QStringLiteral("formulario.csv"));
    const QString sheet = dir.filePath(QStringLiteral("lista.xlsx"));
    // The placeholders follow the arg() order, list, form, sheet, so %3 appears before %2 in the
    // script. The one print makes the standard output hold nothing but the list. Payable 1004/1 is
    // selected before going to the form page so that its apportionment lines are in the last file.
    const HostResult run = Host(QStringLiteral("key Tab\n"
                                               "click sbtConfirma\n"
                                               "expect-no-error\n"
                                               "print dbgPadrao\n"
                                               "key Ctrl+E\n"
                                               "save-as %1\n"
                                               "expect-no-error\n"
                                               "key Ctrl+E\n"
                                               "save-as %3\n"
                                               "expect-no-error\n"
                                               "row dbgPadrao 1004/1\n"
                                               "page tshFormulario\n"
                                               "click sbtExportar\n"
                                               "save-as %2\n"
                                               "expect-no-error\n")
                                    .arg(list, form, sheet),
                                false, x);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A file that cannot be opened is recorded as a failure and reads as empty, so the checks that
    // follow fail as well instead of passing over it.
    auto read = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    };
    const QByteArray bytes = read(list);
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognize the
    // accents; mid(3) below counts on their being there.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "sem BOM";
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    // A text ending in a line break leaves one empty piece after the split. Taking it off proves
    // that the break is there and leaves just the heading and the rows.
    ASSERT_EQ(lines.takeLast(), QString());  // the last line ends too
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Vencimento;Fornecedor;Conta;Parc.;Doc. / Série;"
                                                "Valor Conta;Valor Líquido;Status"));
    // every row as the grid printed it, values without the thousands separator (each row
    // starts with the empty cell of its mark)
    const QStringList shown = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Keeps the comparison from passing on an empty or nearly empty list.
    ASSERT_GT(shown.size(), 5);
    // Fatal because the loop uses the same index in both lists.
    ASSERT_EQ(lines.size(), shown.size());
    // Both patterns are anchored, and the value has no place for a '.', so 1234,50 matches and
    // 1.234,50 does not.
    const QRegularExpression date(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"));
    const QRegularExpression value(QStringLiteral("^-?\\d+,\\d\\d$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u';');
        // The empty mark still counts as a piece, since the row starts with the separator;
        // dropping it lines the grid's columns up with the file's.
        QStringList grid = shown[i].split(QStringLiteral(" | "));
        grid.removeFirst();  // the marks stay out of the file
        // Fatal because fields 0 to 7 are read by index here and in the spreadsheet loop.
        ASSERT_EQ(cells.size(), 8) << lines[i].toStdString();
        EXPECT_TRUE(date.match(cells[0]).hasMatch()) << cells[0].toStdString();
        EXPECT_TRUE(value.match(cells[5]).hasMatch()) << cells[5].toStdString();
        EXPECT_EQ(cells[5], cells[6]);
        // The grid writes 1.234,50 where the file has 1234,50; with the dots gone, the two rows
        // must be equal cell by cell.
        grid[5].remove(u'.');
        grid[6].remove(u'.');
        EXPECT_EQ(cells, grid);
    }

    // the same list as a spreadsheet with typed cells: dates and values as numbers in their
    // formats, the document as text
    const QStringList xlsx = XlsxCells(sheet);
    // Each entry reads as cell=type:value, with s for text and n for a number; numbers carry their
    // format after an @.
    for (const char* title : {"A1=s:Vencimento", "B1=s:Fornecedor", "E1=s:Doc. / Série",
                              "F1=s:Valor Conta", "H1=s:Status"})
        EXPECT_TRUE(xlsx.contains(QString::fromUtf8(title))) << title << "\n"
                                                             << xlsx.join(u'\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u';');
        const QString row = QString::number(i + 2);
        const double day = DateToSerial(QDate::fromString(cells[0], QStringLiteral("dd/MM/yyyy")));
        EXPECT_TRUE(xlsx.contains(QStringLiteral("A%1=n:%2@dd/mm/yyyy").arg(row).arg(day)))
            << row.toStdString();
        // The document must be s even when it is all digits; as a number it would lose any leading
        // zeros.
        EXPECT_TRUE(xlsx.contains(QStringLiteral("E%1=s:%2").arg(row, cells[4])))
            << row.toStdString();
        const double amount = QString(cells[5]).replace(u',', u'.').toDouble();
        EXPECT_TRUE(xlsx.contains(
            QStringLiteral("F%1=n:%2@#,##0.00").arg(row, QString::number(amount, 'g', 15))))
            << row.toStdString() << " " << cells[5].toStdString();
        EXPECT_TRUE(xlsx.contains(QStringLiteral("H%1=s:%2").arg(row, cells[7])))
            << row.toStdString();
    }

    const QString f = QString::fromUtf8(read(form).mid(3));
    // Each search includes the blank line before the section's title. A missing section gives -1,
    // so cc > 0 and cli > cc together prove that both exist and stand in this order after the
    // list.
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
    // The text from cli on has four line breaks before any data: two ahead of the title, one after
    // it and one after the headings. A fifth means at least one client line.
    EXPECT_GT(f.mid(cli).count(QStringLiteral("\r\n")), 4) << "sem linhas de rateio por cliente";
}

TEST_F(HostRun, TheStatusBarSaysWhatToDoFirst) {
    // and follows the state, naming no command that is disabled
    const HostResult r = Host(QStringLiteral("expect-text lblDica Digite a empresa e tecle Tab "
                                             "para escolher as contas a pagar no filtro.\n"
                                             "expect-disabled sbtFiltro\n"
                                             "key Tab\n"
                                             "wait frmFiltroLancContPagar\n"
                                             "key Return\n"
                                             "expect-focus dbgPadrao\n"
                                             "expect-text lblDica Escolha uma conta na lista "
                                             "(setas ou clique) e abra a folha Formulário para "
                                             "ver e fazer o rateio. Filtrar escolhe outras "
                                             "contas.\n"),
                              false);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// false is the off-screen run and true the one under X. The function gives the tests readable
// names in place of index numbers; GoogleTest requires them to be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Platforms, HostRunExport, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "X" : "Offscreen");
                         });

// A save in one run, then "Histórico do rateio" (Ctrl+H) in the next: the dialog's grid shows
// the inclusion by the demo operator, readable by the script.
TEST_F(HostRun, HistoryShowsTheSaveOfTheRunBefore) {
    // Earlier saves of this payable may have left audit rows, and the test expects exactly one.
    Db().Exec(QStringLiteral("DELETE FROM AUDRATEIOCLI WHERE CDFILIAL = ? AND NRLANCTONF = ?"),
              {QString::fromLatin1(Demo::kOpen300.CDFILIAL),
               QString::fromLatin1(Demo::kOpen300.NRLANCTONF)});
    const HostResult save = Host(kSaveClientA300);
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    // Column 1 is the operator, 2 the operation and 7 the new value. The grid has to be printed
    // before btnFechar closes the dialog.
    const HostResult show =
        Host(QStringLiteral("key Ctrl+H\n"
                            "expect-cell dbgHistorico 0 1 DEMO\n"
                            "expect-cell dbgHistorico 0 2 inclusão\n"
                            "expect-cell dbgHistorico 0 7 300,00\n"
                            "print dbgHistorico\n"
                            "click btnFechar\n"
                            "expect-no-error\n"));
    // Done before the checks, because a failing ASSERT returns at once and would leave the rows
    // behind.
    Db().Exec(QStringLiteral("DELETE FROM AUDRATEIOCLI WHERE CDFILIAL = ? AND NRLANCTONF = ?"),
              {QString::fromLatin1(Demo::kOpen300.CDFILIAL),
               QString::fromLatin1(Demo::kOpen300.NRLANCTONF)});
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    // Without trimmed(), the final line break would give an empty second entry and the count would
    // be 2.
    const QStringList rows = show.out.trimmed().split(u'\n');
    ASSERT_EQ(rows.size(), 1) << show.out.toStdString();
    // The two spaces between bars are the empty old value of an insertion. The client's code must
    // have no spaces, while the name may.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d \\| "
                                                  "DEMO \\| inclusão \\| 0001 \\| \\S+ \\| .+ \\|  "
                                                  "\\| 300,00$"))
                    .match(rows[0])
                    .hasMatch())
        << rows[0].toStdString();
}
