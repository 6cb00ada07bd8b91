/*
 * Converts between a split in cents and a model's proportions, kept as whole parts of which 10000
 * make one percent. PartesDoRateio turns amounts into parts and AplicaModelo turns parts back into
 * amounts; both leave the rounding to Reescalar. The remaining functions show parts as text or
 * exchange them with a percentage.
 */
#include "control/modelos/ModeloCalculo.h"

#include <cmath>
#include <map>

#include "core/Centavos.h"

TPartesModelo PartesDoRateio(const std::vector<qint64>& centavos) {
    TPartesModelo out;
    qint64 soma = 0;
    for (size_t i = 0; i < centavos.size(); ++i) {
        if (centavos[i] < 0) {
            out.erro = QStringLiteral(
                           "Um modelo de rateio guarda só partes positivas; a linha %1 "
                           "tem valor negativo.")
                           .arg(i + 1);
            return out;
        }
        soma += centavos[i];
    }
    // Negatives were refused above, so a zero sum means no lines or only zeros, which hold no
    // proportion.
    if (soma == 0) {
        out.erro = QStringLiteral("O rateio não tem valores para guardar como modelo.");
        return out;
    }
    for (const TParcelaCentavos& p : Reescalar(kPartesModelo, centavos))
        out.partes.push_back(p.valor);
    return out;
}

std::vector<TLinhaAplicada> AplicaModelo(qint64 total, const std::vector<TLinhaModelo>& modelo,
                                         const QSet<QString>& filiais, const QString& filialAtual) {
    std::vector<TLinhaAplicada> out;
    std::map<std::pair<QString, QString>, size_t> posicao;
    for (const TLinhaModelo& l : modelo) {
        TLinhaAplicada a{l, 0, 0};
        if (!filiais.contains(a.linha.filial)) a.linha.filial = filialAtual;
        // Moving a line to filialAtual can make it meet another of the same client. Client 7 with
        // 250000 parts on each of two branches, one not allowed, becomes one line of 500000 in the
        // first one's place.
        const auto [it, nova] = posicao.try_emplace({a.linha.cliente, a.linha.filial}, out.size());
        if (!nova) {
            out[it->second].linha.partes += l.partes;
            continue;
        }
        out.push_back(a);
    }
    // Taken after the merging, so each final line is rounded once.
    std::vector<qint64> partes;
    for (const TLinhaAplicada& a : out) partes.push_back(a.linha.partes);
    const std::vector<TParcelaCentavos> valores = Reescalar(total, partes);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].valor = valores[i].valor;
        out[i].sobra = valores[i].sobra;
    }
    return out;
}

// 125000 gives "12,50%" and 333333 gives "33,3333%".
QString TextoPartes(qint64 partes) {
    const qint64 a = partes < 0 ? -partes : partes;
    QString fracao = QStringLiteral("%1").arg(a % 10000, 4, 10, QLatin1Char('0'));
    // two decimals always, four when the model has them
    while (fracao.size() > 2 && fracao.endsWith(u'0')) fracao.chop(1);
    const QString inteira = TextoCentavos((a / 10000) * 100).chopped(3);
    return (partes < 0 ? QStringLiteral("-") : QString()) + inteira + u',' + fracao + u'%';
}

double PercentualDasPartes(qint64 partes) {
    return static_cast<double>(partes) / 10000.0;
}

qint64 PartesDoPercentual(double percentual) {
    if (!std::isfinite(percentual)) return 0;
    // Rounded, not cut: a product just under 333333 must still give 333333.
    return std::llround(percentual * 10000.0);
}
