// Marks on the list and "Aplicar rateio aos marcados": Space or a click on the mark column
// toggles IDMARCADO; the current payable's client split goes to the marked payables in one
// batch (SetRateioCliLote) after a preview. The plan and the batch are PlanoLote.h's.
#pragma once

#include <QObject>
#include <QVariant>
#include <vector>

#include "control/PkgExport.h"
#include "control/TelaRateio.h"
#include "control/lote/PlanoLote.h"

class QAction;
class TButtonFlat;

class PKG_EXPORT TLoteRateio : public QObject {
    Q_OBJECT
  public:
    // Adds the mark column's text, the list's mark keys, the command and the menu items.
    TLoteRateio(TTelaRateio& tela, QObject* parent);

    TButtonFlat* sbtAplicarMarcados;
    QAction* mnuAplicarMarcados;
    QAction* mnuMarcarTodas;     // Ctrl+Shift+A (Ctrl+A is mnuCadAuto's)
    QAction* mnuDesmarcarTodas;  // Ctrl+Shift+D

    void sbtAplicarMarcadosClick(QObject* sender);
    // The marked payables get `linhas` (a split model's, taken as proportions as the current
    // payable's split is), the current payable among them when marked: the same preview, batch
    // and marks cleared as "Aplicar rateio aos marcados".
    void AplicaAsMarcadas(const QString& titulo, const std::vector<TLinhaLote>& linhas);
    void MarcaConta(int row);  // toggles the mark of that row of the list
    void MarcaTodas(bool marcar);
    int ContasMarcadas() const;
    void Habilita();

  private:
    void MontaMarcas();
    void MontaComandos();
    QString CampoDaLista(const char* nome, int row) const;
    QStringList ChaveDaLista(int row) const;
    TContaLote ContaDaLista(int row) const;
    // The current payable and the marked ones with what the server holds of them, and the
    // client packet read of each marked payable (null for those not asked). With `origem`
    // false the current payable is a marked one like the others (a model's lines come from
    // no payable).
    TContaLote LeContas(std::vector<TContaLote>& marcadas, std::vector<QVariant>& pacotes,
                        bool comOrigem = true);
    // The preview of the plan, the batch and the marks; false when nothing was applied.
    bool AplicaPlano(const QString& titulo, const TContaLote& origem,
                     const std::vector<TLinhaLote>& linhas, const std::vector<TContaLote>& marcadas,
                     const std::vector<QVariant>& pacotes);
    // Sends the batch; false when nothing was stored (the clerk was told).
    bool EnviaLote(const QVariantList& lote, const std::vector<TPlanoLote>& plano);
    void DesmarcaAplicadas(const std::vector<TPlanoLote>& plano);

    TTelaRateio& tela_;
    TPecasRateio p_;
    int nMarcadas_ = 0;
};
