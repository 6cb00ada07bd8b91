// The arithmetic of split models, without widgets: a split kept as percentages (ten-thousandths
// of a percent, by the largest remainder, so that they add up to 100 % exactly), and a model
// brought to a payable's total in cents, the leftover cents by the largest remainder, ties in
// line order, as "Dividir igualmente" and the copy do.
#pragma once

#include <QSet>
#include <QString>
#include <vector>

#include "contract/ModeloRateio.h"
#include "control/PkgExport.h"

struct TLinhaModelo {
    QString filial;  // cost-centre branch the line had; empty: none
    QString cliente, tipo, inscricao, nome;
    qint64 partes = 0;
};

// A split's lines in cents as parts of a model: each within one part of its exact share, the
// parts adding up to kPartesModelo. `erro` says why there is no model (no value, a negative
// share); a line whose share rounds to no part gets 0 (the caller leaves it out).
struct TPartesModelo {
    std::vector<qint64> partes;
    QString erro;
};
PKG_EXPORT TPartesModelo PartesDoRateio(const std::vector<qint64>& centavos);

// A model's line on a payable: the branch it goes to and its amount in cents, `sobra` the
// leftover cent it received.
struct TLinhaAplicada {
    TLinhaModelo linha;
    qint64 valor = 0;
    qint64 sobra = 0;
};
// The model brought to `total`: a line keeps its branch when the payable has cost-centre lines of
// it (`filiais`), otherwise it goes to `filialAtual`, as a chosen client does; lines of one client
// that meet on one branch become one.
PKG_EXPORT std::vector<TLinhaAplicada> AplicaModelo(qint64 total,
                                                    const std::vector<TLinhaModelo>& modelo,
                                                    const QSet<QString>& filiais,
                                                    const QString& filialAtual);

// Parts as a percentage: "25,00%", "33,3333%", "12,50%".
PKG_EXPORT QString TextoPartes(qint64 partes);
// The percentage that travels (PCRATEIO, a double with four decimals at most) and back.
PKG_EXPORT double PercentualDasPartes(qint64 partes);
PKG_EXPORT qint64 PartesDoPercentual(double percentual);
