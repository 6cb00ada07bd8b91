// "Colar rateio da planilha" (Ctrl+V in the client grid): the rows on the clipboard read as a
// split (ColarRateio.h), previewed with every unusable row named, and the usable ones added to
// the grid unsent, for Confirmar. It owns its menu item and the query that finds the clients
// in the host database, and reaches the screen through IRateioTela only.
#pragma once

#include <QHash>
#include <QObject>
#include <optional>

#include "control/PkgExport.h"
#include "control/colar/ColarRateio.h"
#include "control/modelos/RateioTela.h"

class QAction;
class TADOIBQuery;

class PKG_EXPORT TColarBancada : public QObject {
    Q_OBJECT
  public:
    explicit TColarBancada(IRateioTela& tela);
    QAction* mnuColarRateio;  // Ctrl+V
    void Habilita();
    void Cola();

  private:
    std::optional<TClienteColado> PorCodigo(const QString& codigo);
    std::optional<TClienteColado> PorInscricao(const QString& digitos);

    IRateioTela& tela_;
    TADOIBQuery* qryClienteColado_;
    // the clients by the digits of their CNPJ/CPF, read once a paste needs them
    std::optional<QHash<QString, TClienteColado>> inscricoes_;
};
