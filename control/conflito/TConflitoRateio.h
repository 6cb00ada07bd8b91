// A save refused because another operator changed the client lines meanwhile, settled without
// retyping: the clerk's changes beside the stored lines (TfrmConflitoRateio), then what the
// clerk decides.
#pragma once

#include <QObject>
#include <QVariant>

#include "control/PkgExport.h"
#include "control/TelaRateio.h"
#include "control/conflito/MudancasConflito.h"

class PKG_EXPORT TConflitoRateio : public QObject {
    Q_OBJECT
  public:
    TConflitoRateio(TTelaRateio& tela, QObject* parent);

    // A refusal of SetRateioCli that says which lines another operator changed.
    static bool EConflitoRateio(const QVariant& answer);
    // Shows the clerk's changes beside the stored lines and does what the clerk decides: reload
    // and replay them (unsent, for Confirmar), discard them, or keep them on screen as they are.
    void Resolve(const QVariant& answer);

  private:
    // The clerk's changes decided as theirs, on the fresh lines.
    void Reaplica(const QVariantList& data, const std::vector<TMudancaConflito>& mudancas);

    TTelaRateio& tela_;
    TPecasRateio p_;
};
