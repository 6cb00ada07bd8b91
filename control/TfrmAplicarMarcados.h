// "Aplicar rateio aos marcados": the client split of the current payable, taken as proportions,
// planned for every marked payable of the list (rescaled to each one's total, the leftover cents
// one each in order), and the preview that shows the plan before anything is sent.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "control/PkgExport.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TClientDataSet;
class TDataSource;
class TDBGrid;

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

// The preview: each marked payable with its total and new lines, or why it is skipped; a check
// box chooses to replace the split of payables that have one. The grid dbgAplicarMarcados holds
// one row per payable followed by its new lines.
class PKG_EXPORT TfrmAplicarMarcados : public QDialog {
    Q_OBJECT
  public:
    // `planeja` makes the plan for the state of the check box
    TfrmAplicarMarcados(QWidget* parent, const QString& titulo,
                        std::function<std::vector<TPlanoLote>(bool substituir)> planeja);
    const std::vector<TPlanoLote>& Plano() const { return plano_; }
    int Aplicadas() const;

    QLabel* lblAplicarMarcados;
    QCheckBox* chkSubstituir;
    TDBGrid* dbgAplicarMarcados;
    QPushButton* btnAplicar;
    QPushButton* btnCancelar;

  private:
    void Mostra();
    std::function<std::vector<TPlanoLote>(bool)> planeja_;
    std::vector<TPlanoLote> plano_;
    TClientDataSet* cdsAplicarMarcados_;
    TDataSource* dtsAplicarMarcados_;
};
