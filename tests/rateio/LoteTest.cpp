// "Aplicar rateio aos marcados": its plan and, on the screen, the preview and the batch; and
// the clerk's changes compared with the stored lines after a conflict.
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

namespace {

TContaLote Conta(const char* lancto, qint64 total, QStringList filiais = {"0001"},
                 const char* situacao = "A", const char* empresa = "01") {
    TContaLote c;
    c.chave = QStringList{"0001", QString::fromLatin1(lancto), "01", "01"};
    c.descricao = QString::fromLatin1(lancto);
    c.empresa = QString::fromLatin1(empresa);
    c.situacao = QString::fromLatin1(situacao);
    c.filiais = filiais;
    c.total = total;
    return c;
}

TLinhaLote Linha(const char* filial, const char* cliente, qint64 centavos) {
    return {QString::fromLatin1(filial), QString::fromLatin1(cliente), {}, {}, {}, centavos};
}

// "filial:cliente=centavos" for each new line
QStringList Novas(const TPlanoLote& p) {
    QStringList out;
    for (const TLinhaLote& l : p.novas)
        out << QStringLiteral("%1:%2=%3").arg(l.filial, l.cliente).arg(l.centavos);
    return out;
}

}  // namespace

// Each marked payable: skipped with its reason, or the source's proportions rescaled to its
// total with the leftover cents one each in order, on its own branches.
TEST(PlanejaLote, SkipsWhatCannotTakeTheSplitAndRescalesTheRest) {
    TContaLote origem = Conta("O", 10000);
    const std::vector<TLinhaLote> linhas{Linha("0001", "A", 6000), Linha("0002", "B", 3000),
                                         Linha("0001", "C", 1000)};
    TContaLote rateada = Conta("R", 5000);
    rateada.atuais = {Linha("0001", "X", 5000)};
    const std::vector<TContaLote> marcadas{
        Conta("O", 10000),                       // the source itself
        Conta("E", 10000, {"0003"}, "A", "02"),  // another company
        Conta("B", 10000, {"0001"}, "B"),        // paid
        Conta("P", 10000, {"0001"}, "P"),        // planned
        Conta("S", 0, {}),                       // no cost-centre lines
        rateada,                                 // already apportioned
        Conta("T", 10001, {"0001", "0002"}),     // both branches, a leftover cent
        Conta("U", 3333, {"0005"}),              // neither branch: the first of its own
        Conta("V", 10000, {"0001"}),             // 0002 folds into 0001
    };
    for (bool substituir : {false, true}) {
        const std::vector<TPlanoLote> p = PlanejaLote(origem, linhas, marcadas, substituir);
        ASSERT_EQ(p.size(), marcadas.size());
        const TPuloLote esperado[] = {TPuloLote::Origem, TPuloLote::OutraEmpresa,
                                      TPuloLote::NaoAberta, TPuloLote::NaoAberta,
                                      TPuloLote::SemCentroCusto};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(p[i].pulo, esperado[i]) << i;
            EXPECT_TRUE(p[i].novas.empty()) << i;
            EXPECT_FALSE(p[i].motivo.isEmpty()) << i;
        }
        EXPECT_TRUE(p[2].motivo.contains(u"baixada")) << p[2].motivo.toStdString();
        EXPECT_TRUE(p[3].motivo.contains(u"planejada")) << p[3].motivo.toStdString();
        if (substituir) {
            EXPECT_EQ(p[5].pulo, TPuloLote::Nenhum);
            EXPECT_TRUE(p[5].substitui);
            EXPECT_EQ(Novas(p[5]), (QStringList{"0001:A=3000", "0001:B=1500", "0001:C=500"}));
        } else {
            EXPECT_EQ(p[5].pulo, TPuloLote::JaRateada);
            EXPECT_TRUE(p[5].motivo.contains(u"já tem rateio")) << p[5].motivo.toStdString();
        }
        EXPECT_EQ(Novas(p[6]), (QStringList{"0001:A=6001", "0002:B=3000", "0001:C=1000"}));
        EXPECT_FALSE(p[6].substitui);
        EXPECT_EQ(Novas(p[7]), (QStringList{"0005:A=2000", "0005:B=1000", "0005:C=333"}));
        EXPECT_EQ(Novas(p[8]), (QStringList{"0001:A=6000", "0001:B=3000", "0001:C=1000"}));
        for (size_t i = 5; i < p.size(); ++i) {
            qint64 soma = 0;
            for (const TLinhaLote& l : p[i].novas) soma += l.centavos;
            if (p[i].pulo == TPuloLote::Nenhum) {
                EXPECT_EQ(soma, p[i].conta.total) << i;
            }
        }
    }
    // one client on one branch is one line
    const std::vector<TPlanoLote> junta = PlanejaLote(
        origem, {Linha("0001", "A", 5000), Linha("0002", "A", 5000)}, {Conta("W", 999)}, false);
    EXPECT_EQ(Novas(junta[0]), QStringList{"0001:A=999"});
}

namespace {

TLinhaConflito L(const char* cliente, double valor) {
    const QString c = QString::fromLatin1(cliente);
    // fields as the data set holds them: registration, person type, name, client, value
    return {QStringLiteral("0001"), c, valor,
            QVariantList{QStringLiteral("ins-") + c, QStringLiteral("J"),
                         QStringLiteral("Nome ") + c, c, valor}};
}

// "cliente tipo lido/meu/gravado conflito" of each change
QStringList Texto(const std::vector<TMudancaConflito>& ms) {
    auto v = [](const std::optional<double>& d) {
        return d ? QString::number(*d) : QStringLiteral("-");
    };
    QStringList out;
    for (const TMudancaConflito& m : ms) {
        const char* tipo = m.tipo == TMudancaConflito::Tipo::Inclusao    ? "inc"
                           : m.tipo == TMudancaConflito::Tipo::Alteracao ? "alt"
                                                                         : "exc";
        out << QStringLiteral("%1 %2 %3/%4/%5%6")
                   .arg(m.cliente, QString::fromLatin1(tipo), v(m.lido), v(m.meu), v(m.gravado),
                        m.conflito ? QStringLiteral(" conflito") : QString());
    }
    return out;
}

}  // namespace

// The clerk's insertions, changes and deletions, found by comparing what was read with what
// the clerk has; a conflict where the stored line is neither what was read nor the clerk's.
TEST(MudancasDoOperador, ComparesReadMineAndStored) {
    const std::vector<TLinhaConflito> lidas{L("K1", 60), L("K2", 40), L("K5", 10)};
    // K1 changed, K3 added, K2 removed, K5 untouched
    const std::vector<TLinhaConflito> minhas{L("K1", 70), L("K5", 10), L("K3", 30)};
    struct Case {
        const char* what;
        std::vector<TLinhaConflito> gravadas;
        QStringList esperado;
    };
    const Case cases[] = {
        {"nobody else", lidas, {"K1 alt 60/70/60", "K3 inc -/30/-", "K2 exc 40/-/40"}},
        {"the changed line changed",
         {L("K1", 55), L("K2", 40), L("K5", 10)},
         {"K1 alt 60/70/55 conflito", "K3 inc -/30/-", "K2 exc 40/-/40"}},
        {"the same client added, the removed line changed, an untouched one changed",
         {L("K1", 60), L("K2", 45), L("K3", 25), L("K5", 20)},
         {"K1 alt 60/70/60", "K3 inc -/30/25 conflito", "K2 exc 40/-/45 conflito"}},
        {"the other did what the clerk did",
         {L("K1", 70), L("K3", 30), L("K5", 10)},
         {"K1 alt 60/70/70", "K3 inc -/30/30", "K2 exc 40/-/-"}},
        {"the changed line removed",
         {L("K2", 40), L("K5", 10)},
         {"K1 alt 60/70/- conflito", "K3 inc -/30/-", "K2 exc 40/-/40"}},
    };
    const std::vector<TAutoriaConflito> quem{{"0001", "K1", "OUTRO", "alteração", 46000.5}};
    for (const Case& c : cases) {
        const auto ms = MudancasDoOperador(lidas, minhas, c.gravadas, quem, {0, 1, 2});
        EXPECT_EQ(Texto(ms), c.esperado) << c.what;
        for (const TMudancaConflito& m : ms) {
            EXPECT_EQ(m.decisao, m.conflito ? TDecisaoConflito::Pendente : TDecisaoConflito::Minha)
                << c.what;
            EXPECT_EQ(m.nome, QStringLiteral("Nome ") + m.cliente) << c.what;
            EXPECT_EQ(m.pessoa, QStringLiteral("J")) << c.what;
            // an insertion or change carries the clerk's row, to insert it again as typed
            EXPECT_EQ(m.campos.isEmpty(), m.tipo == TMudancaConflito::Tipo::Exclusao) << c.what;
            if (m.cliente == u"K1") {
                EXPECT_EQ(m.autoria.operador, QStringLiteral("OUTRO"));
            }
        }
    }
}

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
