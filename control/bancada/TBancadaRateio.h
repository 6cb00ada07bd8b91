// The apportionment workbench beside the client grid: the payable's total, the sum of the client
// lines and the remainder follow every keystroke; a share may be typed as a percentage of the
// total; "Dividir igualmente" and "Copiar rateio de…" fill the lines, with a preview of where the
// leftover cents go. All amounts are whole cents (Centavos.h).
#pragma once

#include <QObject>
#include <vector>

#include "control/PkgExport.h"
#include "control/TelaRateio.h"
#include "control/bancada/CopiaRateio.h"

class QAction;
class QLabel;
class QLineEdit;
class QWidget;
class TButtonFlat;
class TField;

class PKG_EXPORT TBancadaRateio : public QObject {
    Q_OBJECT
  public:
    // Adds the % column, the figures and the two commands to the screen's widgets.
    TBancadaRateio(TTelaRateio& tela, QObject* parent);

    QFrame* panSaldoRateio;
    QLabel* lblTotalRateio;
    QLineEdit* edtTotalRateio;
    QLabel* lblSomaRateio;
    QLineEdit* edtSomaRateio;
    QLabel* lblSaldoRateio;
    QLineEdit* edtSaldoRateio;
    TButtonFlat* sbtDividir;
    TButtonFlat* sbtCopiarRateio;
    QAction* mnuDividir;
    QAction* mnuCopiarRateio;
    TClientDataSet* cdsContasRateadas;  // the payables offered by "Copiar rateio de…"
    TDataSource* dtsContasRateadas;
    TClientDataSet* cdsRateioOrigem;  // the client lines of the payable copied from

    void sbtDividirClick(QObject* sender);
    void sbtCopiarRateioClick(QObject* sender);
    void AtualizaSaldoRateio();
    // A payable that is not open is only consulted; the commands need the payable shown.
    void Habilita();

  private:
    void MontaPercentual();
    void MontaFiguras();
    void MontaComandos();
    void MontaDadosCopia();
    void Acompanha();
    void FocaGradeRateio(QWidget* antes);
    qint64 TotalRateioCentavos() const;
    // Each line's value in cents, the one being typed as typed so far.
    std::vector<qint64> CentavosDasLinhas() const;
    void cdsRateioCliVRRATCCCTPAGSetText(TField& sender, const QString& text);
    void cdsRateioCliPCRATEIOGetText(TField& sender, QString& text, bool displayText);
    // "Copiar rateio de…" step by step: the other payables of the list with client lines
    // (false: none chosen), the chosen one's lines that still have their client, the copy.
    bool EscolheContaOrigem(QWidget* antes);
    std::vector<TLinhaCopia> LinhasDaOrigem();
    void AplicaCopias(const std::vector<TLinhaCopia>& copias);

    TTelaRateio& tela_;
    TPecasRateio p_;
};
