// "Aplicar rateio aos marcados" on the screen: the preview and the batch (the plan is
// PlanTest.cpp's).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"
#include "control/conflito/TfrmConflitoRateio.h"
#include "control/lote/TLoteRateio.h"
#include "control/lote/TfrmAplicarMarcados.h"

// On the screen: a payable that has client lines is skipped unless the clerk asks to replace
// them; asked, the batch replaces them, and Ctrl+Shift+A / Ctrl+Shift+D mark and unmark all.
TEST_F(RateioTest, MarkedPayablesTakeTheSplitReplacingOnlyWhenAsked) {
    const QString kA = QString::fromLatin1(Demo::kClientA);
    const QString kB = QString::fromLatin1(Demo::kClientB);
    SetLines(Demo::kOpen100, {{QStringLiteral("0001"), kA, 100.00}});
    Open(Demo::kApportioned);
    ListCompany(Demo::kApportioned);  // the source: 200,00 / 300,00 of 500,00
    TfrmContRateio& s = S();
    EXPECT_FALSE(s.Lote().sbtAplicarMarcados->isEnabled());
    auto linha = [&](const Demo::TPayableKey& k) {
        for (int r = 0; r < s.cdsCntPagar->RecordCount(); ++r)
            if (s.cdsCntPagar->FieldByName(QStringLiteral("NRLANCTONF")).ValueAt(r).toString() ==
                QLatin1String(k.NRLANCTONF))
                return r;
        return -1;
    };
    Key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.Lote().ContasMarcadas(), s.cdsCntPagar->RecordCount());
    Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.Lote().ContasMarcadas(), 0);
    s.Lote().MarcaConta(linha(Demo::kOpen100));
    s.Lote().MarcaConta(linha(Demo::kOpen300));
    ASSERT_TRUE(s.Lote().sbtAplicarMarcados->isEnabled());
    EXPECT_TRUE(s.Lote().mnuAplicarMarcados->isEnabled());

    // the preview's rows: Conta | Cliente | Razão Social | Filial | Valor | Situação
    auto leitura = [](QWidget* dlg) {
        QStringList rows;
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("dbgAplicarMarcados"));
        if (!grid) return rows;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            rows << grid->model()->index(r, 4).data().toString() + u'|' +
                        grid->model()->index(r, 5).data().toString();
        return rows;
    };
    QStringList semSubstituir, comSubstituir;
    const int lotes = Calls(QStringLiteral("SetRateioCliLote"));
    OnModal previa([&](QWidget* dlg) {
        semSubstituir = leitura(dlg);
        auto* chk = dlg->findChild<QCheckBox*>(QStringLiteral("chkSubstituir"));
        ASSERT_NE(chk, nullptr);
        EXPECT_TRUE(chk->isEnabled());
        QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(6, chk->height() / 2));
        comSubstituir = leitura(dlg);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnAplicar")),
                          Qt::LeftButton);
    });
    Click(s.Lote().sbtAplicarMarcados);
    ASSERT_TRUE(previa.Fired());
    Reactivate();
    // in the list's order: 1001 (300,00), then 1002 (100,00, already apportioned)
    EXPECT_EQ(semSubstituir, (QStringList{"300,00|Aplicar", "180,00|", "120,00|",
                                          "|Pulada: já tem rateio por clientes"}));
    EXPECT_EQ(comSubstituir,
              (QStringList{"300,00|Aplicar", "180,00|", "120,00|",
                           "100,00|Aplicar: substitui 1 linha(s)", "60,00|", "40,00|"}));
    EXPECT_EQ(rec->infos, QStringList{"Rateio aplicado a 2 conta(s) marcada(s)."});
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(Calls(QStringLiteral("SetRateioCliLote")) - lotes, 1);
    EXPECT_EQ(Lines(Demo::kOpen100), (QList<StoredLine>{{QStringLiteral("0001"), kA, 40.00},
                                                        {QStringLiteral("0001"), kB, 60.00}}));
    EXPECT_EQ(Lines(Demo::kOpen300), (QList<StoredLine>{{QStringLiteral("0001"), kA, 120.00},
                                                        {QStringLiteral("0001"), kB, 180.00}}));
    EXPECT_EQ(s.Lote().ContasMarcadas(), 0);
    EXPECT_FALSE(s.Lote().sbtAplicarMarcados->isEnabled());
}

// A deletion that leaves the lines balanced is saved at once; refused because another
// operator changed that line, the conflict dialog comes from inside the deletion, and the
// clerk's deletion, kept, is replayed on the fresh lines, unsent.
TEST_F(RateioTest, DeletionSavedAtOnceMeetsAConflict) {
    const QString kA = QString::fromLatin1(Demo::kClientA);
    const QString kB = QString::fromLatin1(Demo::kClientB);
    const QString kC = QStringLiteral("200004");
    SetLines(Demo::kApportioned, {{QStringLiteral("0001"), kA, 200.00},
                                  {QStringLiteral("0001"), kB, 300.00},
                                  {QStringLiteral("0001"), kC, 0.00}});
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    ASSERT_EQ(s.cdsRateioCli->RecordCount(), 3);
    int zero = -1;
    for (int r = 0; r < 3; ++r)
        if (s.cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE")).ValueAt(r).toString() == kC)
            zero = r;
    ASSERT_GE(zero, 0);
    // meanwhile another operator moves 10,00 from B to C
    SetLines(Demo::kApportioned, {{QStringLiteral("0001"), kA, 200.00},
                                  {QStringLiteral("0001"), kB, 290.00},
                                  {QStringLiteral("0001"), kC, 10.00}});
    QStringList rows;
    OnModal conflito([&](QWidget* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("dbgConflito"));
        ASSERT_NE(grid, nullptr);
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            rows << grid->model()->index(r, 3).data().toString() + u'|' +
                        grid->model()->index(r, 6).data().toString() + u'|' +
                        grid->model()->index(r, 8).data().toString();
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnUsarMinha")),
                          Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnReaplicar")),
                          Qt::LeftButton);
    });
    GoToCell(zero, 2);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_TRUE(conflito.Fired()) << rec->all.join(u'\n').toStdString();
    Reactivate();
    EXPECT_EQ(rows, QStringList{"exclusão|10,00|a decidir"});
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    // the fresh lines without C: 490,00 of 500,00, for the clerk to settle before Confirmar
    EXPECT_EQ(s.cdsRateioCli->RecordCount(), 2);
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 1);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 490.00);
    EXPECT_TRUE(s.sbtConfirmar->isEnabled());
    EXPECT_EQ(Lines(Demo::kApportioned).size(), 3);  // nothing sent
    Click(s.sbtCancelar);
}
