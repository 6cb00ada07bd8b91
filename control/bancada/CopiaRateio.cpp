#include "control/bancada/CopiaRateio.h"

#include <map>

#include "core/Centavos.h"

std::vector<TLinhaCopia> PlanejaCopia(const std::vector<TLinhaCopia>& origem,
                                      const QSet<QString>& filiais, const QString& filialAtual,
                                      qint64 total) {
    std::vector<TLinhaCopia> copias;
    std::map<std::pair<QString, QString>, size_t> posicao;
    for (TLinhaCopia l : origem) {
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
