// The plans behind the control screen's additions, without a screen: a batch for the marked
// payables (which take it, each one's lines, the leftover cents), the deltas and the refusal
// text of the batch, a copied split, and the clerk's changes against the lines stored meanwhile.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>

#include "control/bancada/CopiaRateio.h"
#include "control/conflito/MudancasConflito.h"
#include "control/lote/PlanoLote.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"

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

namespace {

// A packet of string fields but VRRATCCCTPAG (a float), one row per list of values.
QVariant Pacote(const QStringList& campos, const std::vector<QVariantList>& linhas) {
    TClientDataSet ds;
    for (const QString& c : campos)
        ds.AddField(c, c == u"VRRATCCCTPAG" ? TFieldType::Float : TFieldType::String, 20);
    ds.CreateDataSet();
    for (const QVariantList& l : linhas) {
        ds.Append();
        for (int i = 0; i < campos.size(); ++i) ds.FieldByName(campos.at(i)).SetValue(l.value(i));
        ds.Post();
    }
    ds.MergeChangeLog();
    return ds.Data();
}

const QStringList kCamposCliente{"CDFILIAL",     "NRLANCTONF",  "NRSEQVENPAG",  "NRPARCELAPAG",
                                 "CDFIRATCTPAG", "CDCLIENTE",   "IDTPIJURCLIE", "NRINSJURCLIE",
                                 "NMRAZSOCCLIE", "VRRATCCCTPAG"};

}  // namespace

// What a payable's packets tell: its branches once each in order, its total added up unrounded
// and then to cents, its client lines with the registration masked for the person type.
TEST(PreencheContaLote, BranchesTotalAndLinesFromThePackets) {
    const QVariant cc = Pacote({"CDFIRATCTPAG", "VRRATCCCTPAG"},
                               {{"0002", 33.333}, {"0001", 33.333}, {"0002", 33.334}});
    const QVariant cli =
        Pacote(kCamposCliente,
               {{"0001", "10", "01", "01", "0002", "7", "J", "12345678000199", "Cliente J", 60.0},
                {"0001", "10", "01", "01", "0001", "8", "F", "12345678901", "Cliente F", 40.005}});
    TContaLote c;
    PreencheContaLote(c, cc, cli);
    EXPECT_EQ(c.filiais, (QStringList{"0002", "0001"}));
    EXPECT_EQ(c.total, 10000);  // 100,000 to cents, not 33,33 three times
    ASSERT_EQ(c.atuais.size(), 2u);
    EXPECT_EQ(c.atuais[0], (TLinhaLote{"0002", "7", "12.345.678/0001-99", "J", "Cliente J", 6000}));
    EXPECT_EQ(c.atuais[1], (TLinhaLote{"0001", "8", "123.456.789-01", "F", "Cliente F", 4001}));
}

// The batch: a skipped payable sends nothing; one that had lines gets their deletions, then its
// new lines, each under its own key; one without lines gets only insertions.
TEST(DeltaLote, ReplacesTheLinesOfEachPayableThatTakesTheSplit) {
    auto plano = [](const char* lancto, TPuloLote pulo, std::vector<TLinhaLote> novas) {
        TPlanoLote p;
        p.conta.chave = QStringList{"0001", QString::fromLatin1(lancto), "01", "02"};
        p.pulo = pulo;
        p.novas = std::move(novas);
        return p;
    };
    const std::vector<TPlanoLote> p{
        plano("20", TPuloLote::JaRateada, {}),
        plano("21", TPuloLote::Nenhum,
              {{"0001", "7", {}, "J", "Sete", 12345}, {"0002", "8", {}, "F", "Oito", 1}}),
        plano("22", TPuloLote::Nenhum, {{"0003", "9", {}, "J", "Nove", 50000}}),
    };
    const std::vector<QVariant> pacotes{
        Pacote(kCamposCliente, {{"0001", "20", "01", "02", "0001", "5", "J", "", "Cinco", 10.0}}),
        Pacote(kCamposCliente, {{"0001", "21", "01", "02", "0001", "5", "J", "", "Cinco", 99.0}}),
        Pacote(kCamposCliente, {}),
    };
    const QVariantList lote = DeltaLote(p, pacotes);
    ASSERT_EQ(lote.size(), 2);
    struct Esperado {
        QStringList chave;
        QStringList mudancas;  // "delete CLIENTE" / "insert FILIAL:CLIENTE=VALOR"
    };
    const Esperado esperados[] = {
        {{"0001", "21", "01", "02"}, {"delete 5", "insert 0001:7=123.45", "insert 0002:8=0.01"}},
        {{"0001", "22", "01", "02"}, {"insert 0003:9=500"}},
    };
    for (int i = 0; i < 2; ++i) {
        const QVariantList item = lote.at(i).toList();
        ASSERT_EQ(item.size(), 5) << i;
        QStringList chave;
        for (int k = 0; k < 4; ++k) chave << item.at(k).toString();
        EXPECT_EQ(chave, esperados[i].chave) << i;
        QList<TPacketField> campos;
        const QList<TDeltaChange> mudancas = ReadDelta(item.at(4).value<QCborMap>(), &campos);
        auto indice = [&campos](const char* n) {
            for (int f = 0; f < campos.size(); ++f)
                if (campos.at(f).name == QLatin1String(n)) return f;
            return -1;
        };
        QStringList texto;
        for (const TDeltaChange& m : mudancas) {
            const QCborArray& v = m.kind == TDeltaChange::Kind::Delete ? m.oldValues : m.newValues;
            const QString cliente = v.at(indice("CDCLIENTE")).toString();
            if (m.kind == TDeltaChange::Kind::Delete)
                texto << QStringLiteral("delete %1").arg(cliente);
            else
                texto << QStringLiteral("insert %1:%2=%3")
                             .arg(v.at(indice("CDFIRATCTPAG")).toString(), cliente)
                             .arg(v.at(indice("VRRATCCCTPAG")).toDouble());
            if (m.kind == TDeltaChange::Kind::Insert) {
                EXPECT_EQ(v.at(indice("NRLANCTONF")).toString(), esperados[i].chave.at(1));
                EXPECT_EQ(v.at(indice("NRPARCELAPAG")).toString(), QStringLiteral("02"));
            }
        }
        EXPECT_EQ(texto, esperados[i].mudancas) << i;
    }
}

// A refusal of the batch names the payable as the list shows it when the answer says which.
TEST(MotivoRecusaLote, NamesThePayableThatRefused) {
    TPlanoLote p;
    p.conta.chave = QStringList{"0001", "21", "01", "02"};
    p.conta.descricao = QStringLiteral("NF 21 — Fornecedor, parcela 02");
    const std::vector<TPlanoLote> plano{p};
    struct Case {
        const char* what;
        QVariantList answer;
        QString esperado;
    };
    const Case cases[] = {
        {"the payable and its reason",
         {1, "Recusado.", QVariantList{"0001", "21", "01", "02", "A soma não confere"}},
         "A conta NF 21 — Fornecedor, parcela 02 não aceitou o rateio: A soma não confere. "
         "Nenhuma conta marcada foi gravada."},
        {"a reason that ends in a period keeps one",
         {1, "Recusado.", QVariantList{"0001", "21", "01", "02", "Conta baixada."}},
         "A conta NF 21 — Fornecedor, parcela 02 não aceitou o rateio: Conta baixada. Nenhuma "
         "conta marcada foi gravada."},
        {"a payable not in the plan",
         {1, "Recusado.", QVariantList{"0001", "99", "01", "02", "x"}},
         "Recusado."},
        {"no payable named", {1, "Sem permissão.", QVariant()}, "Sem permissão."},
    };
    for (const Case& c : cases) EXPECT_EQ(MotivoRecusaLote(c.answer, plano), c.esperado) << c.what;
}

// A copied split: a branch this payable lacks becomes the current one, one client on one
// branch is one line, and the shares are rescaled to the total with the leftover cents marked.
TEST(PlanejaCopia, BranchesLinesAndLeftoverCents) {
    auto linha = [](const char* filial, const char* cliente, qint64 parte) {
        return TLinhaCopia{QString::fromLatin1(cliente), "J",  {}, {},
                           QString::fromLatin1(filial),  parte};
    };
    struct Case {
        const char* what;
        std::vector<TLinhaCopia> origem;
        qint64 total;
        QStringList esperado;  // "filial:cliente=novo(+sobra)"
    };
    const Case cases[] = {
        {"same total, own branches",
         {linha("0001", "A", 6000), linha("0002", "B", 4000)},
         10000,
         {"0001:A=6000", "0002:B=4000"}},
        {"a branch this payable lacks",
         {linha("0009", "A", 5000), linha("0002", "B", 5000)},
         10000,
         {"0001:A=5000", "0002:B=5000"}},
        {"the same client twice on a branch, once after the branch moved",
         {linha("0001", "A", 3000), linha("0009", "A", 3000), linha("0002", "B", 4000)},
         10000,
         {"0001:A=6000", "0002:B=4000"}},
        {"a leftover cent to the line that lost the most",
         {linha("0001", "A", 6000), linha("0001", "B", 3000), linha("0002", "C", 1000)},
         10001,
         {"0001:A=6001+1", "0001:B=3000", "0002:C=1000"}},
        {"halved",
         {linha("0001", "A", 3333), linha("0001", "B", 6667)},
         5000,
         {"0001:A=1667+1", "0001:B=3333"}},
        {"nothing to copy", {}, 10000, {}},
    };
    const QSet<QString> filiais{"0001", "0002"};
    for (const Case& c : cases) {
        const std::vector<TLinhaCopia> copias = PlanejaCopia(c.origem, filiais, "0001", c.total);
        QStringList texto;
        qint64 soma = 0;
        for (const TLinhaCopia& l : copias) {
            texto << QStringLiteral("%1:%2=%3%4")
                         .arg(l.filial, l.cliente)
                         .arg(l.novo)
                         .arg(l.sobra ? QStringLiteral("+%1").arg(l.sobra) : QString());
            soma += l.novo;
        }
        EXPECT_EQ(texto, c.esperado) << c.what;
        if (!copias.empty()) {
            EXPECT_EQ(soma, c.total) << c.what;
        }
    }
}

namespace {

// "filial:cliente=valor" of each line, and the kinds of the change log in order
QStringList Linhas(const TClientDataSet& ds) {
    QStringList out;
    for (int r = 0; r < ds.RecordCount(); ++r)
        out << QStringLiteral("%1:%2=%3")
                   .arg(ds.FieldByName("CDFIRATCTPAG").ValueAt(r).toString(),
                        ds.FieldByName("CDCLIENTE").ValueAt(r).toString())
                   .arg(ds.FieldByName("VRRATCCCTPAG").ValueAt(r).toDouble());
    return out;
}

QStringList Mudancas(const TClientDataSet& ds) {
    QList<TPacketField> campos;
    QStringList out;
    for (const TDeltaChange& m : ReadDelta(ds.Delta().value<QCborMap>(), &campos))
        out << (m.kind == TDeltaChange::Kind::Insert   ? QStringLiteral("insert")
                : m.kind == TDeltaChange::Kind::Modify ? QStringLiteral("modify")
                                                       : QStringLiteral("delete"));
    return out;
}

}  // namespace

// The clerk's changes replayed on the fresh lines: only those decided as the clerk's, each as
// the change it was, with no line event run (a default value would change the inserted row).
TEST(ReaplicaMudancas, WritesTheClerksDecidedChangesOnTheFreshLines) {
    TClientDataSet linhas;
    linhas.SetData(
        Pacote(kCamposCliente, {{"0001", "10", "01", "01", "0001", "K1", "J", "", "Um", 55.0},
                                {"0001", "10", "01", "01", "0001", "K2", "J", "", "Dois", 45.0},
                                {"0001", "10", "01", "01", "0001", "K4", "J", "", "Quatro", 5.0}}));
    int eventos = 0;
    linhas.BeforePost = [&eventos](TDataSet&) { ++eventos; };
    auto mudanca = [](const char* cliente, std::optional<double> meu, TDecisaoConflito d) {
        TMudancaConflito m;
        m.filial = QStringLiteral("0001");
        m.cliente = QString::fromLatin1(cliente);
        m.meu = meu;
        m.decisao = d;
        if (meu)
            m.campos =
                QVariantList{"0001", "10", "01", "01", "0001", m.cliente, "F", "", "Novo", *meu};
        return m;
    };
    const std::vector<TMudancaConflito> mudancas{
        mudanca("K1", 70.0, TDecisaoConflito::Minha),          // changed
        mudanca("K2", std::nullopt, TDecisaoConflito::Minha),  // removed
        mudanca("K3", 30.0, TDecisaoConflito::Minha),          // added
        mudanca("K4", 1.0, TDecisaoConflito::Gravada),         // the stored one stays
        mudanca("K5", 2.0, TDecisaoConflito::Pendente),        // undecided: nothing
        mudanca("K9", std::nullopt, TDecisaoConflito::Minha),  // removed meanwhile: nothing
    };
    QStringList atribuicoes;
    ReaplicaMudancas(linhas, mudancas,
                     [&](bool sim) { atribuicoes << QString::fromLatin1(sim ? "sim" : "nao"); });
    EXPECT_EQ(Linhas(linhas), (QStringList{"0001:K1=70", "0001:K4=5", "0001:K3=30"}));
    EXPECT_EQ(Mudancas(linhas), (QStringList{"modify", "delete", "insert"}));
    EXPECT_EQ(atribuicoes, (QStringList{"sim", "nao"}));  // the inserted row's client only
    EXPECT_EQ(eventos, 0);
    ASSERT_TRUE(linhas.BeforePost);  // put back
    linhas.Edit();
    linhas.Post();
    EXPECT_EQ(eventos, 1);
}

// A copy's lines appended to the payable's, unsent, under its key, with the planned amounts.
TEST(AcrescentaCopias, AppendsThePlannedLinesUnderThePayablesKey) {
    TClientDataSet linhas;
    linhas.SetData(Pacote(kCamposCliente, {}));
    int eventos = 0;
    linhas.OnNewRecord = [&eventos](TDataSet&) { ++eventos; };
    std::vector<TLinhaCopia> copias{{"7", "J", "12345678000199", "Sete", "0002", 6000, 6001, 1},
                                    {"8", "F", "12345678901", "Oito", "0001", 4000, 4000, 0}};
    int atribuindo = 0;
    AcrescentaCopias(linhas, copias, {"0001", "30", "01", "03"},
                     [&](bool sim) { atribuindo += sim ? 1 : -1; });
    EXPECT_EQ(Linhas(linhas), (QStringList{"0002:7=60.01", "0001:8=40"}));
    EXPECT_EQ(Mudancas(linhas), (QStringList{"insert", "insert"}));
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(linhas.FieldByName("NRLANCTONF").ValueAt(r).toString(), QStringLiteral("30"));
        EXPECT_EQ(linhas.FieldByName("NRPARCELAPAG").ValueAt(r).toString(), QStringLiteral("03"));
    }
    EXPECT_EQ(linhas.FieldByName("NRINSJURCLIE").ValueAt(1).toString(),
              QStringLiteral("12345678901"));
    EXPECT_EQ(atribuindo, 0);
    EXPECT_EQ(eventos, 0);
}
