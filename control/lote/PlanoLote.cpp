/*
 * Copies one payable's client lines onto a batch of others, in steps that share TPlanoLote.
 * PreencheContaLote loads a payable from its packets, PlanejaLote decides which are skipped and
 * works out the new lines of the rest, DeltaLote turns the plan into what is sent, and
 * MotivoRecusaLote explains a refusal using the same plan. Amounts are handled in whole cents in
 * between and become decimals again in the delta.
 */
#include "control/lote/PlanoLote.h"

#include <algorithm>

#include "contract/MethodArgs.h"
#include "core/Centavos.h"
#include "core/DataSet.h"
#include "core/Routines.h"

namespace {

const QString kValor = QStringLiteral("VRRATCCCTPAG");

QString MotivoPulo(TPuloLote p, const TContaLote& c) {
    switch (p) {
        case TPuloLote::Origem:
            return QStringLiteral("Pulada: é a conta de origem do rateio");
        case TPuloLote::NaoAberta: {
            const QString s = c.situacao == u"B" ? QStringLiteral("baixada")
                              : c.situacao == u"P"
                                  ? QStringLiteral("planejada")
                                  : QStringLiteral("com situação \"%1\"").arg(c.situacao);
            return QStringLiteral("Pulada: não está em aberto (%1)").arg(s);
        }
        case TPuloLote::SemCentroCusto:
            return QStringLiteral("Pulada: sem rateio por centro de custo");
        case TPuloLote::OutraEmpresa:
            return QStringLiteral("Pulada: de outra empresa (%1)").arg(c.empresa);
        case TPuloLote::JaRateada:
            return QStringLiteral("Pulada: já tem rateio por clientes");
        case TPuloLote::Nenhum:
            break;
    }
    return {};
}

}  // namespace

// Gives one plan for each marked payable, in the same order and with the skipped ones included,
// since DeltaLote matches plans to packets by position.
std::vector<TPlanoLote> PlanejaLote(const TContaLote& origem, const std::vector<TLinhaLote>& linhas,
                                    const std::vector<TContaLote>& marcadas, bool substituir) {
    std::vector<TPlanoLote> plano;
    plano.reserve(marcadas.size());
    for (const TContaLote& c : marcadas) {
        TPlanoLote p;
        p.conta = c;
        // The first test that matches supplies the reason. A payable that is both settled and of
        // another company is reported as being of another company.
        if (c.chave == origem.chave)
            p.pulo = TPuloLote::Origem;
        else if (c.empresa != origem.empresa)
            p.pulo = TPuloLote::OutraEmpresa;
        else if (c.situacao != u"A")
            p.pulo = TPuloLote::NaoAberta;
        else if (c.filiais.isEmpty())
            p.pulo = TPuloLote::SemCentroCusto;
        else if (!c.atuais.empty() && !substituir)
            p.pulo = TPuloLote::JaRateada;
        if (p.pulo != TPuloLote::Nenhum) {
            p.motivo = MotivoPulo(p.pulo, c);
            plano.push_back(std::move(p));
            continue;
        }
        p.substitui = !c.atuais.empty();
        // each line on a branch of this payable; one client on one branch is one line
        std::vector<qint64> partes;
        for (const TLinhaLote& l : linhas) {
            TLinhaLote n = l;
            // With branches 01 and 02 on the payable, a line for branch 05 moves to 01. If that
            // client already has 30.00 there and this line brings 20.00, they become one line with
            // a part of 5000.
            if (!c.filiais.contains(n.filial)) n.filial = c.filiais.first();
            auto mesma = std::find_if(p.novas.begin(), p.novas.end(), [&](const TLinhaLote& o) {
                return o.filial == n.filial && o.cliente == n.cliente;
            });
            if (mesma != p.novas.end()) {
                partes[static_cast<size_t>(mesma - p.novas.begin())] += n.centavos;
            } else {
                partes.push_back(n.centavos);
                p.novas.push_back(n);
            }
        }
        // Runs after the merging so that each final line gets one share of c.total. Until this
        // loop, a merged line still carries the amount of its first source line.
        const std::vector<TParcelaCentavos> r = Reescalar(c.total, partes);
        for (size_t i = 0; i < p.novas.size() && i < r.size(); ++i)
            p.novas[i].centavos = r[i].valor;
        plano.push_back(std::move(p));
    }
    return plano;
}

// Expects filiais and atuais to be empty on entry, since it appends to both, while total is
// overwritten.
void PreencheContaLote(TContaLote& c, const QVariant& centrosCusto, const QVariant& clientes) {
    TClientDataSet cc, cli;
    cc.SetData(centrosCusto);
    cli.SetData(clientes);
    double total = 0;
    // The total comes from the cost centre lines, not the client lines. Rows 01 with 60.00, 02
    // with 30.00 and 01 with 10.00 give branches 01 and 02 and a total of 100.00. The first branch
    // found is the one PlanejaLote falls back on.
    for (int r = 0; r < cc.RecordCount(); ++r) {
        const QString f = cc.FieldByName(QStringLiteral("CDFIRATCTPAG")).ValueAt(r).toString();
        if (!c.filiais.contains(f)) c.filiais << f;
        total += cc.FieldByName(kValor).ValueAt(r).toDouble();
    }
    c.total = ParaCentavos(total);
    auto v = [&cli](const char* n, int r) {
        return cli.FieldByName(QString::fromLatin1(n)).ValueAt(r).toString();
    };
    for (int r = 0; r < cli.RecordCount(); ++r)
        c.atuais.push_back({v("CDFIRATCTPAG", r), v("CDCLIENTE", r),
                            FormatMaskText(PictPess(v("IDTPIJURCLIE", r)), v("NRINSJURCLIE", r)),
                            v("IDTPIJURCLIE", r), v("NMRAZSOCCLIE", r),
                            ParaCentavos(cli.FieldByName(kValor).ValueAt(r).toDouble())});
}

// The packet at position i must belong to plano[i], so a skipped plan also needs an entry in
// pacotes, though its content is not read.
QVariantList DeltaLote(const std::vector<TPlanoLote>& plano, const std::vector<QVariant>& pacotes) {
    QVariantList lote;
    for (size_t i = 0; i < plano.size() && i < pacotes.size(); ++i) {
        const TPlanoLote& p = plano[i];
        if (p.pulo != TPuloLote::Nenhum) continue;
        TClientDataSet linhas;
        linhas.SetData(pacotes[i]);
        // Starting from the loaded rows and deleting them puts the removals in the delta ahead of
        // the new lines. An empty packet yields just the insertions.
        while (!linhas.IsEmpty()) {
            linhas.First();
            linhas.Delete();
        }
        for (const TLinhaLote& l : p.novas) {
            linhas.Append();
            auto put = [&linhas](const char* n, const QVariant& v) {
                linhas.FieldByName(QString::fromLatin1(n)).SetValue(v);
            };
            put("CDFILIAL", p.conta.chave.at(0));
            put("NRLANCTONF", p.conta.chave.at(1));
            put("NRSEQVENPAG", p.conta.chave.at(2));
            put("NRPARCELAPAG", p.conta.chave.at(3));
            put("CDFIRATCTPAG", l.filial);
            put("CDCLIENTE", l.cliente);
            put("IDTPIJURCLIE", l.tipo);
            put("NMRAZSOCCLIE", l.nome);
            put("VRRATCCCTPAG", DeCentavos(l.centavos));
            linhas.Post();
        }
        QVariantList item(SetRateioCliLoteArg::ItemCount);
        // The key values fill the first positions, so chave must hold at least KeyArg::Count
        // entries.
        for (int k = 0; k < KeyArg::Count; ++k) item[k] = p.conta.chave.at(k);
        item[SetRateioCliLoteArg::ItemDelta] = linhas.Delta();
        // Wrapped in a QVariant so that it is added as one nested item; streaming the bare list
        // would append its elements one by one.
        lote << QVariant(item);
    }
    return lote;
}

QString MotivoRecusaLote(const QVariantList& answer, const std::vector<TPlanoLote>& plano) {
    // Reading with value() lets a short answer through as empty values. A detailed failure has
    // five items: the four key values, then the message.
    const QVariantList falha = answer.value(2).toList();
    QString qual, porque = answer.value(1).toString();
    if (falha.size() == 5) {
        porque = falha.at(4).toString();
        for (const TPlanoLote& p : plano)
            if (QVariantList(p.conta.chave.begin(), p.conta.chave.end()) == falha.mid(0, 4))
                qual = p.conta.descricao;
    }
    // Without a payable of the plan to name, the general message is returned unchanged.
    if (qual.isEmpty()) return answer.value(1).toString();
    // The reason is followed by another sentence, so a full stop is added unless it already ends
    // with one.
    return QStringLiteral("A conta %1 não aceitou o rateio: %2 Nenhuma conta marcada foi gravada.")
        .arg(qual, porque.endsWith(u'.') ? porque : porque + u'.');
}
