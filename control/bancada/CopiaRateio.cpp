/*
 * Copies client lines from one apportionment to another in two steps. The plan is worked out on
 * plain vectors: lines that meet on the same client and branch are merged, then their shares are
 * rescaled to the new total in cents. The second step posts one line per planned copy under the
 * key in chave, merging nothing itself, so it relies on the plan for that.
 */
#include "control/bancada/CopiaRateio.h"

#include <map>

#include "control/EventosSuspensos.h"
#include "core/Centavos.h"
#include "core/DataSet.h"

std::vector<TLinhaCopia> PlanejaCopia(const std::vector<TLinhaCopia>& origem,
                                      const QSet<QString>& filiais, const QString& filialAtual,
                                      qint64 total) {
    std::vector<TLinhaCopia> copias;
    std::map<std::pair<QString, QString>, size_t> posicao;
    for (TLinhaCopia l : origem) {
        // Moving a line to filialAtual can make two lines meet: parts 30 in branch 1 and 20 in an
        // unlisted branch 2 become one part of 50 when filialAtual is 1.
        if (!filiais.contains(l.filial)) l.filial = filialAtual;
        // one line per client and branch, as the server keeps them
        const auto [it, nova] = posicao.try_emplace({l.cliente, l.filial}, copias.size());
        if (!nova) {
            copias[it->second].parte += l.parte;
            continue;
        }
        copias.push_back(std::move(l));
    }
    std::vector<qint64> partes;
    for (const TLinhaCopia& c : copias) partes.push_back(c.parte);
    const std::vector<TParcelaCentavos> novas = Reescalar(total, partes);
    for (size_t i = 0; i < copias.size() && i < novas.size(); ++i) {
        copias[i].novo = novas[i].valor;
        copias[i].sobra = novas[i].sobra;
    }
    return copias;
}

void AcrescentaCopias(TClientDataSet& linhas, const std::vector<TLinhaCopia>& copias,
                      const QVariantList& chave, const std::function<void(bool)>& atribuindo) {
    TEventosSuspensos suspensos(linhas);
    auto put = [&linhas](const char* n, const QVariant& v) {
        linhas.FieldByName(QString::fromLatin1(n)).SetValue(v);
    };
    for (const TLinhaCopia& c : copias) {
        linhas.Append();
        // On the form, changing the number clears CDCLIENTE unless an assignment is flagged, and
        // clears the name regardless, so the name is put after the number.
        atribuindo(true);
        put("CDCLIENTE", c.cliente);
        put("IDTPIJURCLIE", c.tipo);
        put("NRINSJURCLIE", c.inscricao);
        put("NMRAZSOCCLIE", c.nome);
        atribuindo(false);
        put("CDFILIAL", chave.value(0));
        put("NRLANCTONF", chave.value(1));
        put("NRSEQVENPAG", chave.value(2));
        put("NRPARCELAPAG", chave.value(3));
        put("CDFIRATCTPAG", c.filial);
        put("VRRATCCCTPAG", DeCentavos(c.novo));
        linhas.Post();
    }
}
