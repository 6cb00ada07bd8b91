// The split models on the workbench: "Aplicar modelo de rateio" (the offer of the payable's
// supplier's model, or a model chosen, previewed with its leftover cents, the lines unsent for
// Confirmar), "Salvar como modelo", "Modelos de rateio" (the dialog that lists, renames and
// deletes them) and "Aplicar modelo às marcadas" (the batch of the marked payables). It owns its
// menu items and its offer, and reaches the screen through IRateioTela only.
#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "control/PkgExport.h"
#include "control/modelos/ModelosServidor.h"
#include "control/modelos/RateioTela.h"

class QAction;
class QFrame;
class QLabel;
class QPushButton;

class PKG_EXPORT TModelosBancada : public QObject {
    Q_OBJECT
  public:
    explicit TModelosBancada(IRateioTela& tela);

    QAction* mnuAplicarModelo;   // Ctrl+G
    QAction* mnuSalvarModelo;    // Ctrl+Shift+S
    QAction* mnuModelos;         // Ctrl+Shift+M
    QAction* mnuModeloMarcadas;  // Ctrl+Shift+G: a model to the marked payables, in one batch
    QFrame* panOfertaModelo;     // above the client grid while a model is offered
    QLabel* lblOfertaModelo;
    QPushButton* btnOfertaModelo;

    void Habilita();
    // After a payable's apportionment is read: its supplier's models, offered while it has no
    // client lines.
    void Oferece();
    void AplicaModelo();
    void SalvaModelo();
    void MostraModelos();
    void AplicaAsMarcadas();

  private:
    // The model to apply: the one offered, or one of the company's chosen in a list; nullptr
    // when the clerk gave up.
    std::optional<TModeloRateio> Escolhe();

    IRateioTela& tela_;
    std::vector<TModeloRateio> oferta_;  // the payable's supplier's models, the type's first
    QString ofertaDe_;                   // the key of the payable they were read for
};

// Chooses one of `modelos` in a list (the first selected); nullptr when cancelled.
PKG_EXPORT const TModeloRateio* EscolheModelo(QWidget* parent, const QString& titulo,
                                              const std::vector<TModeloRateio>& modelos);
