// "Aplicar rateio aos marcados": the preview that shows the plan of the batch (PlanoLote.h)
// before anything is sent.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "control/PkgExport.h"
#include "control/lote/PlanoLote.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TClientDataSet;
class TDataSource;
class TDBGrid;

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
