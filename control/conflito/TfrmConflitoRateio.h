// A save refused because another operator changed the client lines meanwhile: the dialog that
// shows the clerk's changes (MudancasConflito.h) beside the stored lines.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "control/PkgExport.h"
#include "control/conflito/MudancasConflito.h"

class QLabel;
class QPushButton;
class TClientDataSet;
class TDataSource;
class TDBGrid;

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
