// Every way out of a payable's unsent client lines, in a real window system (the X server and
// window manager that scripts/test.sh starts), with the control screen maximised and not: the
// clerk answers "Não" and stays exactly where he was (page, the header's payable, both grids,
// the lines unsent, the program running), then takes the same way out again, answers "Sim",
// and nothing is stored. Ways that are closed while lines are unsent ask nothing and change
// nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include "schema/DemoData.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

namespace {

// The client lines stored for an installment, as "client value" ordered by client.
QStringList StoredLines(TestDatabase& db, const Demo::TPayableKey& key) {
    QSqlQuery q =
        db.Exec(QStringLiteral("SELECT CDCLIENTE, VRRATCCCTPAG FROM RATCLIPAGAR WHERE "
                               "CDFILIAL = ? AND NRLANCTONF = ? AND NRSEQVENPAG = ? "
                               "AND NRPARCELAPAG = ? ORDER BY CDCLIENTE"),
                {QString::fromLatin1(key.CDFILIAL), QString::fromLatin1(key.NRLANCTONF),
                 QString::fromLatin1(key.NRSEQVENPAG), QString::fromLatin1(key.NRPARCELAPAG)});
    QStringList lines;
    while (q.next())
        lines << QStringLiteral("%1 %2").arg(q.value(0).toString().trimmed(),
                                             QString::number(q.value(1).toDouble(), 'f', 2));
    return lines;
}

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
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "sem servidor X (DISPLAY vazia): rode pelo scripts/test.sh";
        db_ = std::make_unique<TestDatabase>(Engine::SQLite, TestDatabase::Options{.demo = true});
        server_ = std::make_unique<ServerProcess>(db_->Url());
        ASSERT_TRUE(server_->Started()) << server_->Error().toStdString();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override {
        if (host_.state() != QProcess::NotRunning) {
            host_.kill();
            host_.waitForFinished();
        }
    }

    void Start(const QString& script) {
        const QString path = dir_.filePath(QStringLiteral("roteiro.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate));
        f.write(QStringLiteral("input x11\n").toUtf8() + script.toUtf8());
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), db_->Password());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PAG_SCRIPT_TRACE"), QStringLiteral("1"));
        host_.setProcessEnvironment(env);
        host_.start(
            QStringLiteral(PAG_BIN_DIR "/pag-host"),
            {QStringLiteral("--database"), db_->Url(), QStringLiteral("--server"),
             server_->Address(), QStringLiteral("--company"), QStringLiteral("01"),
             QStringLiteral("--branch"), QStringLiteral("0001"), QStringLiteral("--operator"),
             QStringLiteral("DEMO"), QStringLiteral("--script"), path});
        ASSERT_TRUE(host_.waitForStarted());
    }
    int Finish() {
        int code = -1;
        if (!host_.waitForFinished(180000)) {
            host_.kill();
            host_.waitForFinished();
        } else if (host_.exitStatus() == QProcess::NormalExit) {
            code = host_.exitCode();
        }
        err_ = QString::fromUtf8(host_.readAllStandardError());
        return code;
    }
    bool WaitFile(const QString& path) {
        for (int i = 0; i < 1800 && host_.state() != QProcess::NotRunning; ++i) {
            if (QFileInfo::exists(path)) return true;
            QThread::msleep(50);
        }
        return QFileInfo::exists(path);
    }
    QString File(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }

    // The documents 1001 to 1005 due today through the filter dialog, then 1004/1 (500,00, its
    // clients 300,00 and 200,00) on the form page with its first client's value typed as
    // 250,00 and posted: a line changed and not sent.
    static QString UnsentLines(bool maximised) {
        return QStringLiteral(
                   "window-state %1\n"
                   "key Tab\n"
                   "wait frmFiltroLancContPagar\n"
                   "page tshDocumento\n"
                   "fill medNrDocuIni 1001\n"
                   "fill medNrDocuFin 1005\n"
                   "click sbtConfirma\n"
                   "expect-rows dbgPadrao 5\n"
                   "row dbgPadrao 1004/1\n"
                   "page tshFormulario\n"
                   "expect-text dbeNrNotaFisc 1004\n"
                   "click sbtAlterar\n"
                   "cell dbgDetaRat 0 2\n"
                   "type 250\n"
                   "key Return\n"
                   "expect-cell dbgDetaRat 0 2 250,00\n"
                   "expect-enabled sbtConfirmar\n")
            .arg(maximised ? QStringLiteral("max") : QStringLiteral("normal"));
    }

    QTemporaryDir dir_;
    QProcess host_;
    QString err_;
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_P(WaysOut, NaoKeepsTheClerkWhereHeWasAndSimStoresNothing) {
    const TWayOut& w = GetParam().way;
    const QStringList stored = StoredLines(*db_, Demo::kApportioned);
    ASSERT_EQ(stored,
              (QStringList{QStringLiteral("200001 200.00"), QStringLiteral("200003 300.00")}));
    QString script = UnsentLines(GetParam().maximised);
    if (w.serverStops)
        script += QStringLiteral(
                      "cell dbgDetaRat 1 2\ntype 250\nkey Return\n"
                      "expect-cell dbgDetaRat 1 2 250,00\n"
                      "touch %1\nwait-file %2\n")
                      .arg(File("linhas"), File("parado"));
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
    Start(script);
    if (w.serverStops) {
        if (!WaitFile(File("linhas"))) {
            Finish();
            FAIL() << "o roteiro não chegou às linhas não gravadas: " << err_.toStdString();
        }
        server_->Stop();
        QFile(File("parado")).open(QIODevice::WriteOnly);
    }
    ASSERT_EQ(Finish(), 0) << err_.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned), stored);
    // no message but the refused save's
    if (!w.serverStops) {
        EXPECT_FALSE(err_.contains(QStringLiteral("erro:"))) << err_.toStdString();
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
