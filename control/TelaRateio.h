// What the additions beside the control screen (the workbench, marks and the batch, the
// history, conflicts settled) see of it: the pieces they build on and the few commands of the
// screen they call. TfrmContRateio implements it; no addition includes the screen.
#pragma once

#include <QString>

class QFrame;
class TClientDataSet;
class TDataSource;
class TDBGrid;
class TfrmPadrao;
class TNetConnection;

// The described screen's pieces: the base screen (its tool bar, Manutenção menu, list and
// SetEnabled), the client grid and its panel, the data sets and the server connection.
struct TPecasRateio {
    TfrmPadrao* tela = nullptr;
    TDBGrid* dbgDetaRat = nullptr;
    QFrame* panDetaRat = nullptr;
    TClientDataSet* cdsCntPagar = nullptr;
    TDataSource* dtsCntPagar = nullptr;
    TClientDataSet* cdsRatCtPagar = nullptr;
    TDataSource* dtsRatCtPagar = nullptr;
    TClientDataSet* cdsRateioCli = nullptr;
    TClientDataSet* cdsRateioEspelho = nullptr;
    TClientDataSet* cdsCliente = nullptr;
    TNetConnection* NetControlCentCust = nullptr;
};

// Outcome of a save: the server's answer came (Respondido), or it was lost and the server told
// what came of the save's key, or nobody could tell (Incerto).
enum class TResultadoGravacao { Respondido, Gravado, NaoGravado, Incerto };

class TTelaRateio {
  public:
    virtual const TPecasRateio& Pecas() const = 0;
    // The payable the grids hold as the list shows it ("1001/1"), and whether the header shows
    // that one.
    virtual QString ContaAtualTexto() const = 0;
    virtual bool MostraContaAtual() const = 0;
    // Client lines changed and not sent.
    virtual bool RateioPendente() const = 0;
    // Enabling of the commands.
    virtual void Habilita() = 0;
    // Lines a feature wrote with the line events suspended: the running total as after a post,
    // the first line, the commands.
    virtual void LinhasPreenchidas() = 0;
    // The client's fields set by code: changing the registration then keeps the client code.
    virtual void AtribuindoCliente(bool sim) = 0;
    // What the server tells of the save under that key whose answer was lost.
    virtual TResultadoGravacao ResultadoGravacao(const QString& chave, QString& motivo) = 0;
    // Cancelar: the stored lines again.
    virtual void CancelaRateio() = 0;

  protected:
    ~TTelaRateio() = default;
};
