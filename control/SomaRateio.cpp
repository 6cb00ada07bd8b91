/*
 * Totals the VRRATCCCTPAG values of a data set. SomaPercorrendo walks the cursor and can round as
 * it goes; SomaValores reads the rows in place, for when the cursor must not move.
 */
#include "control/SomaRateio.h"

#include "core/Routines.h"

namespace {

const QString kValor = QStringLiteral("VRRATCCCTPAG");

// Re-enables the controls of a data set when a walk over its lines ends, however it ends.
class TControlsGuard {
  public:
    explicit TControlsGuard(TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~TControlsGuard() { ds_.EnableControls(); }
    TControlsGuard(const TControlsGuard&) = delete;
    TControlsGuard& operator=(const TControlsGuard&) = delete;

  private:
    TDataSet& ds_;
};

}  // namespace

double SomaPercorrendo(TDataSet& ds, TSomaParcela parcela, int volta) {
    TControlsGuard guard(ds);
    double total = 0;
    ds.First();
    while (!ds.Eof()) {
        const double valor = ds.FieldByName(kValor).AsFloat();
        // Three lines of 1.004 give 3.012 as Exata but 3.00 as Centavos, since each is cut to 1.00
        // before it is added.
        total = parcela == TSomaParcela::Centavos ? RoundDec(total, 2) + RoundDec(valor, 2)
                                                  : total + valor;
        ds.Next();
    }
    if (volta > 0) {
        // Counting restarts at the first line; a volta beyond the last line stops at the end.
        ds.First();
        while (ds.RecNo() != volta && !ds.Eof()) ds.Next();
    }
    return total;
}

double SomaValores(const TDataSet& ds) {
    if (!ds.Active()) return 0;
    const TField& valor = ds.FieldByName(kValor);
    double total = 0;
    for (int row = 0; row < ds.DisplayRowCount(); ++row) total += valor.ValueAt(row).toDouble();
    return total;
}
