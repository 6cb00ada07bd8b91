// Money and the checks before sending, in a real window system: pag-host under the X server
// that scripts/test.sh starts (Xvfb with a window manager), mouse and keys through xdotool,
// against a real server and a demo database made for each test.
#include <QVariantList>

#include "X11Fixture.h"

using ValuesSession = X11Test;

// "1.000" typed in the filter's value edits is one thousand, as the edits show it: the list
// keeps the payables up to 1.000,00 (300,00 among them), not those up to 1,00.
TEST_F(ValuesSession, FilterValuesAreTypedAsShown) {
    const HostResult r =
        Host(QStringLiteral("key Tab\n"
                            "wait frmFiltroLancContPagar\n"
                            "fill nedVrOriginalFin 1.000\n"
                            "key Tab\n"
                            "expect-text nedVrOriginalFin 1.000,00\n"
                            "fill nedVrLiquidoFin 2.500,50\n"
                            "key Tab\n"
                            "expect-text nedVrLiquidoFin 2.500,50\n"
                            "click sbtConfirma\n"
                            "expect-no-error\n"
                            "print dbgPadrao\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList rows = r.out.trimmed().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.isEmpty()) << r.out.toStdString();
    bool trezentos = false;
    for (const QString& row : rows) {
        // the columns: mark, due date, supplier, seq., instalment, document, value, net value
        const QStringList cells = row.split(QStringLiteral(" | "));
        ASSERT_GE(cells.size(), 8) << row.toStdString();
        const double valor =
            QString(cells.at(6)).remove(u'.').replace(u',', u'.').trimmed().toDouble();
        EXPECT_LE(valor, 1000.0) << row.toStdString();
        if (valor == 300.0) trezentos = true;
    }
    EXPECT_TRUE(trezentos) << r.out.toStdString();
}

// The value cell reads money as shown, and the figures follow; an amount the screen cannot add
// up is refused with a message when the cell is left, and never reaches the figures.
TEST_F(ValuesSession, GridValuesAreTypedAsShownAndBounded) {
    // 1004: 500,00 split 300,00 / 200,00 (ordered by name)
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             "expect-rows dbgDetaRat 2\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "type 1.000\n"
                                             "key Return\n"
                                             "expect-cell dbgDetaRat 0 2 1.000,00\n"
                                             "expect-text edtSomaRateio 1.200,00\n"
                                             "cell dbgDetaRat 1 2\n"
                                             "type 2.500,50\n"
                                             "expect-text edtSomaRateio 3.500,50\n"
                                             "key Return\n"
                                             "expect-cell dbgDetaRat 1 2 2.500,50\n"
                                             "click sbtCancelar\n"
                                             "expect-cell dbgDetaRat 0 2 300,00\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "type 1234567890123456789012345678901234567890\n"
                                             "expect-text edtSomaRateio 500,00\n"
                                             "key Return\n"
                                             "expect-message O valor "
                                             "\"1234567890123456789012345678901234567890\" "
                                             "passa do limite de 9.999.999.999.999,99.\n"
                                             "ok\n"
                                             "expect-text edtSomaRateio 500,00\n"
                                             "expect-cell dbgDetaRat 0 2 300,00\n"),
                              DueToday("100005", "1004"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned), DemoApportionedLines());
}

// The same client twice on one branch is refused before anything is sent, named as the clerk
// sees it; the typed lines stay on the screen, unsent.
TEST_F(ValuesSession, AClientTwiceIsRefusedOnTheScreenAndTheLinesStay) {
    const HostResult r =
        Host(QStringLiteral("page tshFormulario\n"
                            "click sbtIncluir\n") +
                 EnterClient("71.651.061/0001-67", "150") +
                 QStringLiteral("key Down\n"
                                "cell dbgDetaRat 1 0\n") +
                 EnterClient("71.651.061/0001-67", "150") +
                 QStringLiteral("click sbtConfirmar\n"
                                "expect-message O cliente 71.651.061/0001-67 "
                                "Transportes Pampa S.A. aparece mais de uma vez no "
                                "rateio da filial 0001 da conta 1001/1, parcela 01. "
                                "Junte os valores numa linha só.\n"
                                "ok\n"
                                "expect-page tshFormulario\n"
                                "expect-rows dbgDetaRat 2\n"
                                "expect-cell dbgDetaRat 1 2 150,00\n"
                                "expect-enabled sbtConfirmar\n"
                                "expect-enabled sbtCancelar\n"
                                "click sbtCancelar\n"
                                "expect-rows dbgDetaRat 0\n"),
             DueToday("100001", "1001"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(StoredLines(*db_, Demo::kOpen300).isEmpty());
}

// A paid payable can only be consulted: no Incluir, Alterar or Excluir, and neither typing nor
// the grid's delete key changes its lines.
TEST_F(ValuesSession, APaidPayableOffersNoChange) {
    QVariantList binds = PayableKey(Demo::kPaid);
    binds << QStringLiteral("0001") << QString::fromLatin1(Demo::kClientA) << 250.0;
    db_->Exec(QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                             "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES (?, ?, "
                             "?, ?, ?, ?, ?)"),
              binds);
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             "expect-rows dbgDetaRat 1\n"
                                             "expect-disabled sbtIncluir\n"
                                             "expect-disabled sbtAlterar\n"
                                             "expect-disabled sbtExcluir\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "type 100\n"
                                             "key Return\n"
                                             "key Ctrl+Delete\n"
                                             "expect-rows dbgDetaRat 1\n"
                                             "expect-cell dbgDetaRat 0 2 250,00\n"
                                             "expect-disabled sbtConfirmar\n"
                                             "expect-no-error\n"),
                              DueToday("100006", "1005"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kPaid), QStringList{QStringLiteral("200001 250.00")});
}
