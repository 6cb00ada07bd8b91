// Every way out of a payable's unsent client lines, in a real window system (the X server and
// window manager that scripts/test.sh starts), with the control screen maximised and not: the
// clerk answers "Não" and stays exactly where he was (page, the header's payable, both grids,
// the lines unsent, the program running), then takes the same way out again, answers "Sim",
// and nothing is stored. Ways that are closed while lines are unsent ask nothing and change
// nothing.
#include <gtest/gtest.h>

#include <QFile>

#include "X11Fixture.h"

namespace {

const QString kQuestion = QStringLiteral("Descartar as alterações do rateio?");

// One way out. `way` is what the clerk does; `asks`: whether the question comes (a way that
// is closed while lines are unsent does nothing); `afterYes`: what is checked once "Sim" has
// let him go (empty when the program ends there); `serverStops`: the server goes away first.
struct TWayOut {
    const char* name;
    const char* way;
    bool asks;
    const char* afterYes;
    bool serverStops = false;
};

// What holds after "Não" (or after a way that was refused): the form page of 1004/1 with its
// one cost-centre line and its two client lines, the first one still 250,00 and unsent, the
// focus in the client grid, the main window on screen a while later.
const QString kStays = QStringLiteral(
    "pause 1500\n"
    "expect-visible frmPrincipal\n"
    "expect-page tshFormulario\n"
    "expect-text dbeNrNotaFisc 1004\n"
    "expect-rows dbgRateio 1\n"
    "expect-cell dbgRateio 0 5 500,00\n"
    "expect-rows dbgDetaRat 2\n"
    "expect-cell dbgDetaRat 0 2 250,00\n"
    "expect-enabled sbtConfirmar\n"
    "expect-enabled sbtCancelar\n"
    "expect-focus dbgDetaRat\n");

const TWayOut kWays[] = {
    {"PageTab", "page tshFolhaDados\n", true, "expect-page tshFolhaDados\n"},
    {"PageMenuItem", "menu mnuFolhaDados\n", true, "expect-page tshFolhaDados\n"},
    {"CompanyFieldByMouse", "click medCdEmpresa\npause 1000\n", true,
     "expect-page tshFolhaDados\nexpect-focus medCdEmpresa\n"},
    // Ctrl+Shift+Tab leaves the client grid, then the cost-centre grid; Shift+Tab leaves the
    // page's tabs for the company field
    {"CompanyFieldByKeyboard", "key Ctrl+Shift+Tab Ctrl+Shift+Tab Shift+Tab\n", true,
     "expect-page tshFolhaDados\nexpect-focus medCdEmpresa\n"},
    // the list is on the other page: reaching another payable passes the question; after Sim
    // the header and both grids are that payable's
    {"AnotherPayable", "page tshFolhaDados\n", true,
     "row dbgPadrao 1001/1\npage tshFormulario\nexpect-text dbeNrNotaFisc 1001\n"
     "expect-rows dbgDetaRat 0\nexpect-cell dbgRateio 0 5 300,00\n"},
    // the company's search button: a company chosen there would close the list
    {"CompanySearchButton", "click btpEmpresa\n", true,
     "wait frmPesquisa\nkey Escape\nexpect-disabled sbtConfirmar\n"},
    {"FilterButton", "expect-disabled sbtFiltro\nkey Ctrl+L\n", false, ""},
    {"Verificar", "expect-disabled sbtVerificar\nkey F5\n", false, ""},
    {"ScreenClose", "close-screen\n", true, "expect-visible frmPrincipal\n"},
    {"Fechar", "click sbtFechar\n", true, "expect-visible frmPrincipal\n"},
    {"MainWindowClose", "close-window\n", true, ""},
    {"HostExit", "menu mnuSair\n", true, ""},
    // the host's menu item brings the open screen to the front, lines and all
    {"HostMenuLaunch", "menu mnuControleRateio\n", false, ""},
    // the split models and the paste leave the unsent lines as they are: a model is applied only
    // to a payable without lines, the split is kept as a model from the lines as they stand,
    // the models dialog changes no line, a paste given up adds none
    {"AplicarModelo", "key Ctrl+G\n", false, ""},
    {"SalvarComoModelo", "key Ctrl+Shift+S\nwait frmNomeModelo\nkey Escape\n", false, ""},
    {"ModelosRateio", "key Ctrl+Shift+M\nwait frmModelosRateio\nkey Escape\n", false, ""},
    // nor is a model for the marked payables to be had while lines are unsent
    {"ModeloMarcadas", "key Ctrl+Shift+G\n", false, ""},
    {"ColagemDesistida",
     "clipboard 200005\\t1,00\nkey Ctrl+V\nwait frmPrevisaoColagem\nkey Escape\n", false, ""},
    // the second client's value makes the lines add up, then the server goes away: the save
    // cannot leave, the lines stay for another try, and leaving still asks
    {"LostConnection",
     "click sbtConfirmar\n"
     "expect-message O rateio não foi gravado; as alterações continuam na tela.\n"
     "ok\n",
     false, "", true},
};

struct TWayCase {
    TWayOut way;
    bool maximised;
};

// gtest names the case in a failure's message
void PrintTo(const TWayCase& c, std::ostream* os) {
    *os << c.way.name << (c.maximised ? ", maximizada" : ", normal");
}

}  // namespace

class WaysOut : public ::testing::TestWithParam<TWayCase> {
  protected:
    void SetUp() override {
        PAG_SKIP_WITHOUT_DISPLAY();
        backend_.Start();
    }

    // The documents 1001 to 1005 due today through the filter dialog, then 1004/1 (500,00, its
    // clients 300,00 and 200,00) on the form page with its first client's value typed as
    // 250,00 and posted: a line changed and not sent.
    static QString UnsentLines(bool maximised) {
        return QStringLiteral("window-state %1\n")
                   .arg(maximised ? QStringLiteral("max") : QStringLiteral("normal")) +
               ListDemoDocuments() +
               QStringLiteral(
                   "row dbgPadrao 1004/1\n"
                   "page tshFormulario\n"
                   "expect-text dbeNrNotaFisc 1004\n"
                   "click sbtAlterar\n"
                   "cell dbgDetaRat 0 2\n"
                   "type 250\n"
                   "key Return\n"
                   "expect-cell dbgDetaRat 0 2 250,00\n"
                   "expect-enabled sbtConfirmar\n");
    }

    DemoBackend backend_;
    // gone before the server and the database
    BackgroundHost host_{backend_};
};

TEST_P(WaysOut, NaoKeepsTheClerkWhereHeWasAndSimStoresNothing) {
    const TWayOut& w = GetParam().way;
    const QStringList stored = StoredLines(*backend_.db, Demo::kApportioned);
    ASSERT_EQ(stored, DemoApportionedLines());
    QString script = UnsentLines(GetParam().maximised);
    if (w.serverStops)
        script += QStringLiteral(
                      "cell dbgDetaRat 1 2\ntype 250\nkey Return\n"
                      "expect-cell dbgDetaRat 1 2 250,00\n"
                      "touch %1\nwait-file %2\n")
                      .arg(host_.File("linhas"), host_.File("parado"));
    script += QString::fromUtf8(w.way);
    if (w.asks) script += QStringLiteral("expect-message %1\nanswer no\n").arg(kQuestion);
    script += kStays;
    if (w.asks) {
        // the same way again, and this time the clerk lets the lines go
        script += QString::fromUtf8(w.way) +
                  QStringLiteral("expect-message %1\nanswer yes\n").arg(kQuestion) +
                  QString::fromUtf8(w.afterYes);
    } else {
        // still the way out through the page's tabs, which asks
        script +=
            QStringLiteral("page tshFolhaDados\nexpect-message %1\nanswer no\n").arg(kQuestion) +
            kStays;
    }
    host_.Start(script);
    if (w.serverStops) {
        if (!host_.WaitFile(host_.File("linhas"))) {
            host_.Finish(180000);
            FAIL() << "o roteiro não chegou às linhas não gravadas: " << host_.err.toStdString();
        }
        backend_.server->Stop();
        QFile(host_.File("parado")).open(QIODevice::WriteOnly);
    }
    ASSERT_EQ(host_.Finish(180000), 0) << host_.err.toStdString();
    EXPECT_EQ(StoredLines(*backend_.db, Demo::kApportioned), stored);
    // no message but the refused save's
    if (!w.serverStops) {
        EXPECT_FALSE(host_.err.contains(QStringLiteral("erro:"))) << host_.err.toStdString();
    }
}

namespace {
std::vector<TWayCase> WayCases() {
    std::vector<TWayCase> cases;
    for (const TWayOut& w : kWays)
        for (bool maximised : {false, true}) cases.push_back({w, maximised});
    return cases;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Table, WaysOut, ::testing::ValuesIn(WayCases()),
                         [](const ::testing::TestParamInfo<TWayCase>& i) {
                             return std::string(i.param.way.name) +
                                    (i.param.maximised ? "_Maximizada" : "_Normal");
                         });
