// A clerk's session in a real window system: pag-host under the X server that scripts/test.sh
// starts (Xvfb with a window manager), its mouse and keys sent through the X server by xdotool
// (the script's "input x11"), against a real server and a demo database made for each test.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <algorithm>

#include "X11Fixture.h"

using X11Session = X11Test;

// The list closed and the filter dialog came back when a row was clicked before the page
// change: the focus of the hidden list page went on to the company panel.
TEST_F(X11Session, ClickedRowThenPageChangeShowsThatPayable) {
    const HostResult r = Host(ListDemoDocuments() + QStringLiteral(
                                                        // 5th row: 1004, apportioned 200 + 300
                                                        "expect-cell dbgPadrao 4 5 1004/1\n"
                                                        "cell dbgPadrao 4 1\n"
                                                        "page tshFormulario\n"
                                                        "expect-page tshFormulario\n"
                                                        "expect-rows dbgDetaRat 2\n"
                                                        "expect-enabled sbtAlterar\n"
                                                        "page tshFolhaDados\n"
                                                        "expect-rows dbgPadrao 5\n"
                                                        // the menu item, with the 2nd row
                                                        "cell dbgPadrao 1 1\n"
                                                        "menu mnuFormulario\n"
                                                        "expect-page tshFormulario\n"
                                                        "expect-cell dbgRateio 0 5 100,00\n"
                                                        "page tshFolhaDados\n"
                                                        "expect-rows dbgPadrao 5\n"
                                                        "expect-no-error\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST_F(X11Session, ClerkApportionsOnePayableAndLooksUpAnother) {
    const HostResult r = Host(ListDemoDocuments() +
                              QStringLiteral(
                                  // 3rd row: 1003, cost centres 100 + 200
                                  "expect-cell dbgPadrao 2 5 1003/1\n"
                                  "cell dbgPadrao 2 1\n"
                                  "page tshFormulario\n"
                                  "expect-rows dbgRateio 2\n"
                                  "click sbtIncluir\n") +
                              EnterClient("71.651.061/0001-67", "100,00") +
                              QStringLiteral("key Down\n"
                                             "cell dbgDetaRat 1 0\n") +
                              EnterClient("504.695.926-72", "200,00") +
                              QStringLiteral("click sbtConfirmar\n"
                                             "expect-no-error\n"
                                             "expect-rows dbgDetaRat 2\n"
                                             "page tshFolhaDados\n"
                                             // 5th row: 1004, its own two lines
                                             "cell dbgPadrao 4 1\n"
                                             "page tshFormulario\n"
                                             "expect-page tshFormulario\n"
                                             "print dbgDetaRat\n"
                                             "expect-no-error\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kTwoLines),
              (QStringList{QStringLiteral("200001 100.00"), QStringLiteral("200003 200.00")}));
    QStringList shown = r.out.trimmed().split(u'\n');
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(shown.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(shown[0].startsWith(u"504.695.926-72 | Marcos Martins Costa | 300,00"))
        << r.out.toStdString();
    EXPECT_TRUE(shown[1].startsWith(u"71.651.061/0001-67 | Transportes Pampa S.A. | 200,00"))
        << r.out.toStdString();
}

TEST_F(X11Session, FilterDialogTakesTheKeysAsAUserExpects) {
    const HostResult r =
        Host(QStringLiteral("key Tab\n"
                            "wait frmFiltroLancContPagar\n"
                            "expect-focus depVencIni\n"
                            // a click into a date selects it: typing replaces it
                            "click depVencFin\n"
                            "type 31/01/2027\n"
                            "expect-text depVencFin 31/01/2027\n"
                            "page tshDocumento\n"
                            "fill medNrDocuIni 1001\n"
                            "fill medNrDocuFin 1005\n"
                            // Enter confirms, as the confirm button does
                            "key Return\n"
                            "expect-rows dbgPadrao 5\n"
                            // reopened: the keys are on the page in front
                            "click sbtFiltro\n"
                            "wait frmFiltroLancContPagar\n"
                            "expect-page tshDadosRecber\n"
                            "expect-focus depVencIni\n"
                            "key Escape\n"
                            "expect-no-error\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST_F(X11Session, GridTakesTypingAndKeepsPostedLines) {
    const HostResult r = Host(
        QStringLiteral("page tshFormulario\n"
                       // a click on a client's value and typing edits that cell
                       "cell dbgDetaRat 0 2\n"
                       "type 250\n"
                       "key Return\n"
                       "expect-cell dbgDetaRat 0 2 250,00\n"
                       // posted, not sent: Confirmar and Cancelar stay; leaving asks, No stays
                       "expect-enabled sbtConfirmar\n"
                       "expect-enabled sbtCancelar\n"
                       "page tshFolhaDados\n"
                       "expect-message Descartar as alterações do rateio?\n"
                       "answer no\n"
                       "expect-page tshFormulario\n"
                       "expect-cell dbgDetaRat 0 2 250,00\n"
                       "click sbtCancelar\n"
                       "expect-disabled sbtConfirmar\n"
                       // a refused new line, then Esc and typing act on the grid without a click
                       "cell dbgDetaRat 1 2\n"
                       "key Down\n"
                       "expect-message A soma dos rateios deve ser igual ao valor atual da conta.\n"
                       "ok\n"
                       "key Escape\n"
                       "expect-rows dbgDetaRat 2\n"
                       "expect-focus dbgDetaRat\n"
                       "type 100\n"
                       "key Return\n"
                       "expect-enabled sbtConfirmar\n"
                       "click sbtCancelar\n"),
        DueToday("100005", "1004"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // nothing was confirmed
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned), DemoApportionedLines());

    // a paid payable: its grid takes no line, so Incluir stays off
    const HostResult paid = Host(QStringLiteral("page tshFormulario\n"
                                                "expect-page tshFormulario\n"
                                                "expect-disabled sbtIncluir\n"
                                                "expect-no-error\n"),
                                 DueToday("100006", "1005"));
    EXPECT_EQ(paid.exitCode, 0) << paid.err.toStdString();
}

// Cancelar reloads the client grid while a server call waits: the grid's row-indicator column,
// partly scrolled out of sight under the navigator bar, was painted over the bar and the MDI
// area below the sub-window. Nothing the grid's colour may appear after Cancelar where it was
// not before the edit.
TEST_F(X11Session, CancelLeavesNoGridPixelsOutsideTheGrid) {
    QTemporaryDir dir;
    const QString before = dir.filePath(QStringLiteral("antes.png"));
    const QString after = dir.filePath(QStringLiteral("depois.png"));
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "screenshot %1\n"
                                             "type 250\n"
                                             "key Return\n"
                                             "expect-cell dbgDetaRat 0 2 250,00\n"
                                             "click sbtCancelar\n"
                                             "expect-cell dbgDetaRat 0 2 300,00\n"
                                             "screenshot %2\n"
                                             "expect-no-error\n")
                                  .arg(before, after),
                              DueToday("100005", "1004"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage a(before), b(after);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    const QRgb gridColour = qRgb(255, 255, 225);
    int stray = 0;
    QRect where;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (b.pixel(x, y) == gridColour && a.pixel(x, y) != gridColour) {
                ++stray;
                where |= QRect(x, y, 1, 1);
            }
    EXPECT_EQ(stray, 0) << "pixels da cor da grade em " << where.x() << "," << where.y() << " "
                        << where.width() << "x" << where.height();
}

// Cancelar clicked while a cell was being edited handed the focus to the sub-window; the next
// dialog to close then returned it to the company field, which asked to drop the lines and
// listed the payables again. The even split also left Confirmar off for the lines it posted.
TEST_F(X11Session, ToolButtonsAndDialogsKeepTheFocusInTheGrid) {
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "type 250\n"
                                             "click sbtCancelar\n"
                                             "expect-focus dbgDetaRat\n"
                                             "expect-cell dbgDetaRat 0 2 300,00\n"
                                             "click sbtDividir\n"
                                             "key Return\n"
                                             "expect-page tshFormulario\n"
                                             "expect-focus dbgDetaRat\n"
                                             "expect-cell dbgDetaRat 0 2 250,00\n"
                                             "expect-enabled sbtConfirmar\n"
                                             "click sbtConfirmar\n"
                                             "expect-no-error\n"
                                             "expect-focus dbgDetaRat\n"
                                             "expect-text edtSaldoRateio 0,00\n"),
                              DueToday("100005", "1004"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned),
              (QStringList{QStringLiteral("200001 250.00"), QStringLiteral("200003 250.00")}));
}

// After each message box of the screen the focus is back in the client grid, never in the
// company field: a refused value closed the cell's editor while its box was in front, and the
// window then gave the focus to its first control, so the next keys changed the company. (The
// refused save's message is in the table of ways out, tests/x11/WaysOutSessionTest.cpp.)
TEST_F(X11Session, FocusComesBackToTheGridAfterEachMessage) {
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             // a value that is no number, its message
                                             // closed by the keyboard, then typing goes on
                                             "cell dbgDetaRat 0 2\n"
                                             "type abc\n"
                                             "key Return\n"
                                             "wait msgErro\n"
                                             "pause 1000\n"
                                             "key Return\n"
                                             "pause 1000\n"
                                             "expect-focus dbgDetaRat\n"
                                             "type 1\n"
                                             "key Escape\n"
                                             "expect-page tshFormulario\n"
                                             "expect-text medCdEmpresa 01\n"
                                             // the sum
                                             "cell dbgDetaRat 0 2\n"
                                             "type 250\n"
                                             "key Return\n"
                                             "click sbtConfirmar\n"
                                             "expect-message A soma dos rateios deve ser igual "
                                             "ao valor atual da conta.\n"
                                             "ok\n"
                                             "expect-focus dbgDetaRat\n"
                                             "key Escape\n"
                                             "expect-cell dbgDetaRat 0 2 300,00\n"
                                             // a client that is not registered
                                             "cell dbgDetaRat 0 0\n"
                                             "type 12345678909\n"
                                             "key Tab\n"
                                             "expect-message Cliente não cadastrado.\n"
                                             "ok\n"
                                             "expect-focus dbgDetaRat\n"
                                             "key Escape\n"
                                             "expect-focus dbgDetaRat\n"
                                             "expect-page tshFormulario\n"
                                             "expect-text medCdEmpresa 01\n"
                                             "expect-text dbeNrNotaFisc 1004\n"),
                              DueToday("100005", "1004"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned), DemoApportionedLines());
}
