// F1 and the "?" button under the real X server with a window manager: the guide's window comes
// to the front, at the section of the screen it was asked from, over the modal filter dialog
// too, and gives the keys back when it closes.
#include <gtest/gtest.h>

#include "support/HostScriptRun.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

TEST(X11Help, F1OpensTheGuideAtTheSectionOfTheScreenInFront) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "sem servidor X (DISPLAY vazia): rode pelo scripts/test.sh";
    TestDatabase db(Engine::SQLite, TestDatabase::Options{.demo = true});
    ServerProcess server(db.Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    HostScriptRun run;
    run.databaseUrl = db.Url();
    run.server = server.Address();
    run.password = db.Password();
    run.platform = QStringLiteral("xcb");
    run.extraEnv.insert(QStringLiteral("PAG_SCRIPT_TRACE"), QStringLiteral("1"));
    run.timeoutMs = 120000;
    const HostResult r = run.Run(QStringLiteral(
        "input x11\n"
        "key F1\n"
        "wait frmAjuda\n"
        "expect-text lblSecao Abrir a tela\n"
        "click btnFechar\n"
        // the keys are the screen's again: Tab leaves the company field, the filter opens
        "key Tab\n"
        "wait frmFiltroLancContPagar\n"
        "key F1\n"
        "wait frmAjuda\n"
        "expect-text lblSecao Escolher as contas a pagar no filtro\n"
        "click btnFechar\n"
        "wait frmFiltroLancContPagar\n"
        "click sbtHelp\n"
        "wait frmAjuda\n"
        "expect-text lblSecao Escolher as contas a pagar no filtro\n"
        "key Escape\n"
        "wait frmFiltroLancContPagar\n"
        "click sbtConfirma\n"
        "expect-no-error\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}
