// The report screen against a real server and the demo database: the totals equal the stored
// lines to the cent, a client's payables one double-click away, one of them opened in the
// control screen, the exports, and the criteria's refusals.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "relatorio/Cli_PAG20020.h"
#include "relatorio/TfrmRateioCliente.h"
#include "support/RecordingPresenter.h"
#include "support/ScreenTestSupport.h"
#include "support/TestDatabase.h"
#include "support/XlsxRead.h"

// Drives the report screen through its own widgets and compares what it shows with rows read
// directly from the demo database. The demo backend is shared by the tests of the suite, while the
// message recorder, the login and the screen are set up again for each test. Lista must run before
// anything that needs rows; DoubleClick then goes into one client, and SaveAs answers the dialog
// of an export. Messages go to the recorder instead of blocking the run, so a test reads
// rec->errors to learn whether a step was refused.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenTestEnvironment("test_relatorio", true));

namespace {

class RelatorioTela : public ::testing::Test {
  protected:
    // The first SetUp creates the backend and it lives until here. The null pointer makes SetUp
    // create a new one if the suite is run again in the same process.
    static void TearDownTestSuite() {
        delete backend_;
        backend_ = nullptr;
    }
    void SetUp() override {
        if (!backend_) backend_ = new DemoBackend;
        rec = InstallRecorder();
        LogInDemoOperator();
        // A fatal assertion inside a helper leaves the helper alone; the wrapper makes SetUp stop
        // too, and then the test body is not run.
        ASSERT_NO_FATAL_FAILURE(UseBackend(*backend_));
        ASSERT_NO_FATAL_FAILURE(ShowMainForm());
        CriaRateioCliente();
        ASSERT_NE(frmRateioCliente, nullptr);
        Settle();
    }
    void TearDown() override {
        CloseControlScreen();  // the host's screens go, the report too
        // Checked here so that a report left open is blamed on the test that left it, not on the
        // next one.
        EXPECT_EQ(frmRateioCliente, nullptr);
        SetMessagePresenter(nullptr);
    }
    TfrmRateioCliente& F() { return *frmRateioCliente; }
    // The whole history of company `empresa`, listed with the tool button.
    void Lista(const QString& empresa = QStringLiteral("01")) {
        F().medEmpresa->setText(empresa);
        F().depIni->Clear();
        F().depFim->Clear();
        QTest::mouseClick(F().sbtListar, Qt::LeftButton);
        Settle();
    }
    void DoubleClick(QAbstractItemView* v, int row) {
        // visualRect gives viewport coordinates, so the events go to the viewport and not to the
        // view itself. The plain click comes first, as with a real mouse, and makes the row
        // current.
        const QRect r = v->visualRect(v->model()->index(row, 1));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
        Settle();
    }
    // Saves through the file dialog that `action` opens.
    void SaveAs(QAction* action, const QString& path) {
        // Must be in place before trigger(), which does not return until the modal dialog is
        // closed.
        OnModal save([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            // fileNameEdit is the name Qt gives the edit of its own file dialog; a native dialog
            // has no such child.
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's version still runs.
            static_cast<QDialog*>(d)->accept();
        });
        action->trigger();
        Settle();
        // Without this check an action that opened no dialog would pass as a save.
        EXPECT_TRUE(save.Fired());
    }

    static DemoBackend* backend_;
    std::shared_ptr<RecordingPresenter> rec;
};
DemoBackend* RelatorioTela::backend_ = nullptr;

}  // namespace

TEST_F(RelatorioTela, TotalsClientPayablesAndOneOpenedInTheControlScreen) {
    Lista();
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    const TRelatorioRateio& r = F().Relatorio();
    ASSERT_GT(r.linhas.size(), 2);
    // whole cents per client of the stored lines of company 01, each line as it shows
    QMap<QString, qint64> stored;
    // Each stored line is rounded to cents before it is added. Two lines of 10.004 give 1000 +
    // 1000 = 2000 cents, while rounding their sum, 20.008, would give 2001.
    QSqlQuery q = backend_->db->Exec(QStringLiteral(
        "SELECT r.CDCLIENTE, r.VRRATCCCTPAG FROM RATCLIPAGAR r JOIN VENCPAGAR v ON v.CDFILIAL = "
        "r.CDFILIAL AND v.NRLANCTONF = r.NRLANCTONF AND v.NRSEQVENPAG = r.NRSEQVENPAG AND "
        "v.NRPARCELAPAG = r.NRPARCELAPAG WHERE v.CDEMPRESA = '01'"));
    while (q.next()) stored[q.value(0).toString()] += std::llround(q.value(1).toDouble() * 100);
    // Equal counts catch a client missing from the report, which the loop below, walking the
    // report's own lines, would not notice.
    ASSERT_EQ(r.linhas.size(), stored.size());
    qint64 whole = 0;
    for (int i = 0; i < r.linhas.size(); ++i) {
        EXPECT_EQ(r.linhas[i].centavos, stored.value(r.linhas[i].codigo)) << i;
        // Largest amount first; equal amounts may stand in any order.
        if (i > 0) {
            EXPECT_GE(r.linhas[i - 1].centavos, r.linhas[i].centavos) << i;
        }
        whole += r.linhas[i].centavos;
    }
    EXPECT_EQ(r.TotalCentavos(), whole);
    EXPECT_EQ(F().dbgClientes->model()->rowCount(), r.linhas.size());
    EXPECT_TRUE(F().lblTotal->text().contains(TextoCentavos(whole)))
        << F().lblTotal->text().toStdString();
    EXPECT_TRUE(F().mnuExportarPdf->isEnabled());
    // The export needs just the list of clients, but opening a payable needs a client's payables
    // listed first.
    EXPECT_FALSE(F().mnuAbrirConta->isEnabled());

    // a double-click lists the client's payables, each with the client's share
    DoubleClick(F().dbgClientes, 0);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(F().cdsContas->RecordCount(), r.linhas[0].contas);
    qint64 shares = 0;
    for (F().cdsContas->First(); !F().cdsContas->Eof(); F().cdsContas->Next())
        shares +=
            std::llround(F().cdsContas->FieldByName(QStringLiteral("VRRATEIO")).AsFloat() * 100);
    EXPECT_EQ(shares, r.linhas[0].centavos);
    EXPECT_TRUE(F().grbContas->title().contains(r.linhas[0].codigo));
    EXPECT_TRUE(F().dbgContas->hasFocus());
    EXPECT_TRUE(F().mnuAbrirConta->isEnabled());

    // Enter on the first payable: the control screen lists it through the external filter
    F().cdsContas->First();
    // The summing loop left the cursor at the end. Without First() the number read here, and the
    // row that Enter opens, would not be the first payable's.
    const QString lancto = F().cdsContas->FieldByName(QStringLiteral("NRLANCTONF")).AsString();
    QTest::keyClick(F().dbgContas, Qt::Key_Return);
    Settle(100);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    ASSERT_NE(frmContRateio, nullptr);
    EXPECT_TRUE(boFiltroExterno);
    QStringList listed;
    TClientDataSet* cds = frmContRateio->cdsCntPagar;
    for (cds->First(); !cds->Eof(); cds->Next())
        listed << cds->FieldByName(QStringLiteral("NRLANCTONF")).AsString();
    // Other payables may match the same filter, so the chosen number has to be among those listed,
    // not alone.
    EXPECT_TRUE(listed.contains(lancto)) << listed.join(u' ').toStdString();
}

TEST_F(RelatorioTela, ExportsThePdfAndTheSheet) {
    // Chosen before Lista, which clears the dates but leaves this box alone. Together they give
    // the "Emissão: todas as datas" expected in cell A3.
    F().cbbData->setCurrentIndex(1);  // emission dates
    Lista();
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf")),
                  xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    SaveAs(F().mnuExportarPdf, pdf);
    SaveAs(F().mnuExportarXlsx, xlsx);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF file starts with this signature; the rest of its content is not compared.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    const QStringList cells = XlsxCells(xlsx);
    EXPECT_TRUE(cells.contains(QStringLiteral("A3=s:Período: Emissão: todas as datas")))
        << cells.join(u'\n').toStdString();
    // value(0) returns a copy, kept alive by the reference, and a default line instead of an
    // invalid access if the list is empty.
    const TRateioClienteLinha& first = F().Relatorio().linhas.value(0);
    EXPECT_TRUE(cells.contains(QStringLiteral("A6=s:%1").arg(first.codigo)));
    EXPECT_TRUE(cells.contains(QStringLiteral("B6=s:%1").arg(first.inscricao)));
}

TEST_F(RelatorioTela, CriteriaRefusedOnTheScreen) {
    struct Case {
        const char* empresa;
        const char *ini, *fim;
        const char* message;
        const char* focus;
    };
    // An empty message means that the text is not compared; the single error and the focused field
    // still are.
    const Case cases[] = {
        {"", "", "", "Informe a empresa.", "medEmpresa"},
        {"99", "", "", "Empresa 99 não cadastrada.", "medEmpresa"},
        {"01", "31/03/2024", "01/03/2024", "A data final é anterior à inicial.", "depFim"},
        {"01", "31/02/2024", "", "", "depIni"},  // not a date: the date edit's own message
    };
    for (const Case& c : cases) {
        // Forgets the previous case's message, so that the count of one below belongs to this
        // case.
        rec->Clear();
        F().medEmpresa->setText(QString::fromUtf8(c.empresa));
        F().depIni->setText(QString::fromUtf8(c.ini));
        F().depFim->setText(QString::fromUtf8(c.fim));
        F().mnuListar->trigger();
        Settle();
        ASSERT_EQ(rec->errors.size(), 1) << c.empresa << c.ini;
        if (*c.message) {
            EXPECT_EQ(rec->errors.value(0), QString::fromUtf8(c.message));
        }
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus ? focus->objectName() : QString(), QString::fromUtf8(c.focus)) << c.message;
        EXPECT_TRUE(F().Relatorio().linhas.isEmpty());
    }
}
