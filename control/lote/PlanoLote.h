// The planning of "Aplicar rateio aos marcados", without widgets: the client split of the
// current payable, taken as proportions, planned for every marked payable (rescaled to each
// one's total, the leftover cents one each in order), and the batch of deltas that carries it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <vector>

#include "control/PkgExport.h"

// A client line as the split needs it: its branch (CDFIRATCTPAG), client, what the grid shows of
// the client, and its amount in cents.
struct TLinhaLote {
    QString filial, cliente, inscricao, tipo, nome;
    qint64 centavos = 0;
    bool operator==(const TLinhaLote&) const = default;
};

// A marked payable as read from the list and from the server.
struct TContaLote {
    QStringList chave;               // CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG
    QString descricao;               // "1001/1 — Fornecedor, parcela 01"
    QString empresa;                 // CDEMPRESA
    QString situacao;                // IDSTATPAG
    QStringList filiais;             // branches of its cost-centre lines, in their order
    qint64 total = 0;                // its cost-centre lines, in cents
    std::vector<TLinhaLote> atuais;  // its client lines now
};

enum class TPuloLote { Nenhum, Origem, NaoAberta, SemCentroCusto, OutraEmpresa, JaRateada };

// What happens to one marked payable: skipped (and why), or its new lines (and whether they
// replace lines it had).
struct TPlanoLote {
    TContaLote conta;
    TPuloLote pulo = TPuloLote::Nenhum;
    QString motivo;  // the reason shown for a skipped payable
    std::vector<TLinhaLote> novas;
    bool substitui = false;
};

// The plan for the marked payables, in their order. `origem` is the current payable (its key
// and company) and `linhas` its client lines. A line keeps its branch where the payable has
// cost-centre lines of it, otherwise it takes the payable's first cost-centre branch; one client
// on one branch is one line. A payable with client lines is skipped unless `substituir`.
PKG_EXPORT std::vector<TPlanoLote> PlanejaLote(const TContaLote& origem,
                                               const std::vector<TLinhaLote>& linhas,
                                               const std::vector<TContaLote>& marcadas,
                                               bool substituir);

// A payable as the server's two packets of GetRatCtPagar tell it: its cost-centre branches and
// total (added up unrounded, then to cents, as the sum check does) and its client lines.
PKG_EXPORT void PreencheContaLote(TContaLote& conta, const QVariant& centrosCusto,
                                  const QVariant& clientes);

// The batch for SetRateioCliLote: for each payable of the plan that is not skipped, its key and
// the delta that replaces its client lines (`pacotes[i]`, the client packet read of plan row i,
// emptied) by the new ones.
PKG_EXPORT QVariantList DeltaLote(const std::vector<TPlanoLote>& plano,
                                  const std::vector<QVariant>& pacotes);

// The refusal of SetRateioCliLote as the clerk reads it: the payable that failed named as the
// list shows it, when the answer says which one.
PKG_EXPORT QString MotivoRecusaLote(const QVariantList& answer,
                                    const std::vector<TPlanoLote>& plano);
