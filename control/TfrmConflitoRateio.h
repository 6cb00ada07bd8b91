// A save refused because another operator changed the client lines meanwhile: the clerk's
// changes beside the stored lines, and the replay of those changes on the fresh lines.
#pragma once

#include <QDialog>
#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>

#include "control/PkgExport.h"

class QLabel;
class QPushButton;
class TClientDataSet;
class TDataSource;
class TDBGrid;

// A client line of the payable: its identity (branch and client), its amount and every field
// of the data set's row (to insert it again as it was typed).
struct TLinhaConflito {
    QString filial, cliente;  // CDFIRATCTPAG, CDCLIENTE
    double valor = 0;
    QVariantList campos;
};

// Who changed a line last, from the audit.
struct TAutoriaConflito {
    QString filial, cliente, operador, operacao;
    double quando = 0;  // day number with the time of day; 0: not known
};

enum class TDecisaoConflito { Minha, Gravada, Pendente };

// One change of the clerk: an insertion, a change or a deletion of one line, with the value the
// clerk read, the clerk's value and what the line holds now. `conflito` when another operator
// changed that line since it was read (it then waits for the clerk's decision).
struct TMudancaConflito {
    enum class Tipo { Inclusao, Alteracao, Exclusao };
    Tipo tipo = Tipo::Alteracao;
    QString filial, cliente, inscricao, pessoa, nome;  // pessoa: IDTPIJURCLIE
    std::optional<double> lido, meu, gravado;
    bool conflito = false;
    TAutoriaConflito autoria;
    TDecisaoConflito decisao = TDecisaoConflito::Minha;
    QVariantList campos;  // the clerk's row (insertions and changes)
};

// The clerk's changes: what was read (`lidas`), what the clerk has (`minhas`), compared by
// identity; each marked as a conflict when the stored line (`gravadas`) differs from the one
// read and from the clerk's. Conflicts start Pendente. The client's registration, person type and
// name come from the fields of those indexes.
struct TCamposConflito {
    int inscricao = -1, tipo = -1, nome = -1;
};
PKG_EXPORT std::vector<TMudancaConflito> MudancasDoOperador(
    const std::vector<TLinhaConflito>& lidas, const std::vector<TLinhaConflito>& minhas,
    const std::vector<TLinhaConflito>& gravadas, const std::vector<TAutoriaConflito>& autorias,
    const TCamposConflito& campos);

// The dialog: one row per change of the clerk (grid dbgConflito), the stored line beside it
// and who changed it; "Usar a minha" and "Manter a gravada" decide the conflict of the row in
// front. Recarregar e reaplicar (accepted) needs every conflict decided; Descartar as minhas
// discards the clerk's changes (after a confirmation); Voltar keeps them on screen unsent.
class PKG_EXPORT TfrmConflitoRateio : public QDialog {
    Q_OBJECT
  public:
    enum Resultado { Voltar = 0, Reaplicar = 1, Descartar = 2 };
    TfrmConflitoRateio(QWidget* parent, std::vector<TMudancaConflito> mudancas);
    const std::vector<TMudancaConflito>& Mudancas() const { return mudancas_; }

    QLabel* lblConflito;
    TDBGrid* dbgConflito;
    QPushButton* btnUsarMinha;
    QPushButton* btnManterGravada;
    QPushButton* btnReaplicar;
    QPushButton* btnDescartar;
    QPushButton* btnVoltar;

  private:
    void Decide(TDecisaoConflito d);
    void Mostra(int linha);
    std::vector<TMudancaConflito> mudancas_;
    TClientDataSet* cdsConflito_;
    TDataSource* dtsConflito_;
};
