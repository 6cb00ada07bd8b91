// F1 and the "?" button under the real X server with a window manager: the guide's window comes
// to the front, at the section of the screen it was asked from, over the modal filter dialog
// too, and gives the keys back when it closes.
#include <gtest/gtest.h>

#include "X11Fixture.h"

TEST(X11Help, F1OpensTheGuideAtTheSectionOfTheScreenInFront) {
    PAG_SKIP_WITHOUT_DISPLAY();
    DemoBackend backend;
    backend.Start();
    ASSERT_FALSE(HasFatalFailure());
    const HostResult r = backend.Host(QStringLiteral(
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
