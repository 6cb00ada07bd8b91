// "Histórico do rateio": the audit rows of the current payable's client lines, newest first,
// read from the server a page at a time, in a dialog of their own.
#pragma once

#include <QObject>

#include "control/PkgExport.h"
#include "control/TelaRateio.h"

class QAction;
class TButtonFlat;

class PKG_EXPORT THistoricoRateio : public QObject {
    Q_OBJECT
  public:
    // Adds the command and its menu item to the screen.
    THistoricoRateio(TTelaRateio& tela, QObject* parent);

    TButtonFlat* sbtHistorico;
    QAction* mnuHistorico;
    void sbtHistoricoClick(QObject* sender);
    void Habilita();

  private:
    TPecasRateio p_;
};
