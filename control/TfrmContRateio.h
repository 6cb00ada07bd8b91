// TfrmContRateio: the apportionment control screen PAG20000 ("Controle de Rateio das Contas a
// Pagar"). One company's payables and, for the current payable, its cost-centre
// apportionment (read-only) and its client apportionment (edited and saved).
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>
#include <vector>

class TBancadaRateio;
class TConflitoRateio;
class THistoricoRateio;
class TLoteRateio;

#include "control/PkgExport.h"
#include "control/TelaRateio.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "core/Net.h"
#include "widgets/BtnPesquisa.h"
#include "widgets/ButtonFlat.h"
#include "widgets/DBControls.h"
#include "widgets/DBGrid.h"
#include "widgets/FocusWatch.h"
#include "widgets/MaskEdit.h"
#include "widgets/Padrao.h"

class PKG_EXPORT TfrmContRateio : public TfrmPadrao, public TTelaRateio {
    Q_OBJECT
  public:
    explicit TfrmContRateio(QWidget* parent = nullptr);
    ~TfrmContRateio() override;

    // tool bar additions
    TButtonFlat* sbtFiltro;
    TButtonFlat* sbtContab;
    TButtonFlat* sbtCadAuto;
    TButtonFlat* sbtParcAuto;
    TButtonFlat* sbtConsultaForn;
    TButtonFlat* sbtRateio;
    TButtonFlat* sbtExportar;  // "Exportar lista…" (mnuExportar)

    // filter panel
    QFrame* panFiltro;
    TFocusWatch* panFiltroFocus;
    QLabel* lblEmpresa;
    TMaskEdit* medCdEmpresa;
    TBtnPesquisa* btpEmpresa;
    QLineEdit* edtNmempresa;

    // detail page
    QFrame* Panel1;
    QScrollArea* ScrollBox1;
    QSplitter* Splitter1;
    QFrame* Panel2;
    QScrollArea* ScrollBox2;
    QGroupBox* GroupBox1;
    QFrame* Panel3;
    QLabel* lblFilialOrig;
    QLabel* lblFornecedor;
    QLabel* lblOperacao;
    QLabel* lblDocumento;
    QLabel* lblDtEmissao;
    QLabel* lblDtEntrada;
    QLabel* lblVrNotaFisc;
    TDBEdit* DBEdit2;
    TDBEdit* DBEdit3;
    TDBEdit* DBEdit4;
    TDBEdit* DBEdit6;
    TDBEdit* dbmDescForm;
    TDBEdit* DBEdit7;
    TDBEdit* DBEdit17;
    TDBEdit* dbeNrNotaFisc;
    TDBEdit* dbeSerie;
    TDBDateEditPlus* dbdEmisForm;
    TDBDateEditPlus* dbdEntrForm;
    TDBEdit* nedVrNotaFisc;
    TDBGrid* dbgRateio;
    QFrame* panDetaRat;
    QGroupBox* GrbRateio;
    TDBGrid* dbgDetaRat;

    // menus
    QAction* mnuAjustes;
    QAction* mnuProrroga;
    QAction* mnuParcela;
    QAction* mnuDocumento;
    QAction* mnuRateio;
    QAction* mnuExportar;
    QAction* N1;
    QAction* mnuFiltro;
    QAction* mnuContab;
    QAction* mnuCadAuto;
    QAction* mnuConsultaForne;
    QAction* mnuParcAuto;
    QAction* mnuRatConta;
    QAction* CadastramentoAu1;
    QMenu* PopupMenu1;
    QAction* Fornecedor1;
    QMenu* pmnExcluir;
    QAction* mnuExcluirDocumento;
    QAction* mnuExcluirVencimento;

    // data
    TClientDataSet* cdsCntPagar;
    TClientDataSet* cdsRatCtPagar;
    TClientDataSet* cdsRateioCli;
    TClientDataSet* cdsRateioEspelho;
    TClientDataSet* cdsCliente;
    TADOIBQuery* qryEmpresa;
    TADOIBQuery* qryCliente;
    TDataSource* dtsCntPagar;
    TDataSource* dtsRatCtPagar;
    TDataSource* dtsEmpresa;
    TDataSource* dtsClie;

    TNetConnection* NetControlCentCust;

    // totals and load flag (read by tests too)
    double vrSomaRatCtPagar = 0;
    double vrSomaRateioCli = 0;
    double vrSomaRateioCliArred = 0;
    bool boRateioCarregado = false;

    // creation, close, company and filter panel
    void FormCreate(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;
    virtual void NetControlCentCustBeforeConnect(QObject* sender);
    virtual void medCdEmpresaChange(QObject* sender);
    virtual void btpEmpresaBeforePesq(QObject* sender, bool& flag);
    virtual void btpEmpresaAfterPesq(QObject* sender);
    void Vd_CdEmpresa();
    virtual void panFiltroEnter(QObject* sender);
    virtual void panFiltroExit(QObject* sender);
    virtual void sbtFiltroClick(QObject* sender);
    // A new launch on the open screen replaces its list: it asks first, as every way out of
    // unsent client lines does; false keeps the clerk where they are.
    bool LiberaRateio() { return DescartaRateio(); }
    // Writes the list (and, on the detail page, the payable's apportionment lines) to a CSV
    // file chosen in the dialog dlgExportar.
    virtual void mnuExportarClick(QObject* sender);

    // pages and enabling
    void mnuFolhaDadosClick(QObject* sender) override;
    void mnuFormularioClick(QObject* sender) override;
    void pgcPadraoChange(QObject* sender) override;
    virtual void pgcPadraoChanging(QObject* sender, bool& allowChange);
    void Habilita() override;
    void dtsPadraoStateChange(QObject* sender) override;
    virtual void cdsRatCtPagarAfterOpen(TDataSet& dataSet);
    virtual void cdsRateioCliAfterOpen(TDataSet& dataSet);

    // display texts
    virtual void cdsCntPagarIDSTATPAGGetText(TField& sender, QString& text, bool displayText);
    virtual void cdsCntPagarNRINSJURFORNGetText(TField& sender, QString& text, bool displayText);
    virtual void cdsCntPagarIDSTATUSGetText(TField& sender, QString& text, bool displayText);

    // client lines
    virtual void cdsRateioCliNewRecord(TDataSet& dataSet);
    virtual void cdsRateioCliAfterInsert(TDataSet& dataSet);
    virtual void cdsRateioCliBeforePost(TDataSet& dataSet);
    virtual void cdsRateioCliAfterPost(TDataSet& dataSet);
    virtual void cdsRateioCliBeforeDelete(TDataSet& dataSet);
    virtual void cdsRateioCliAfterDelete(TDataSet& dataSet);
    virtual void cdsRateioCliAfterCancel(TDataSet& dataSet);
    virtual void cdsRateioCliNRINSJURCLIEChange(TField& sender);
    virtual void cdsRateioCliNRINSJURCLIEGetText(TField& sender, QString& text, bool displayText);
    virtual void qryClienteNRINSJURCLIEGetText(TField& sender, QString& text, bool displayText);
    virtual void dbgDetaRatEditButtonClick(QObject* sender);
    virtual void dbgDetaRatColExit(QObject* sender);
    virtual void dbgDetaRatEnter(QObject* sender);
    void Vd_Cliente(bool informado);

    // maintenance commands
    void sbtIncluirClick(QObject* sender) override;
    void sbtAlterarClick(QObject* sender) override;
    void sbtProcurarClick(QObject* sender) override;
    void sbtVerificarClick(QObject* sender) override;
    void sbtConfirmarClick(QObject* sender) override;
    void sbtCancelarClick(QObject* sender) override;

    // The additions beside the described screen, each with its own widgets (control/bancada,
    // control/lote, control/historico, control/conflito).
    TBancadaRateio& Bancada() const { return *bancada_; }
    TLoteRateio& Lote() const { return *lote_; }
    THistoricoRateio& Historico() const { return *historico_; }

    // TTelaRateio, for those additions
    const TPecasRateio& Pecas() const override { return pecas_; }
    void LinhasPreenchidas() override;
    void AtribuindoCliente(bool sim) override { boAtribuindoCliente = sim; }
    void CancelaRateio() override { sbtCancelarClick(this); }

  private:
    // TfrmContRateio_Form.cpp
    void declareFields();
    void buildLayout();
    void bindEvents();

    // The payable whose lines the grids hold, as its key and as the list shows it ("1001/1"),
    // set by each load; the header's payable must be that one for the form's commands to act
    // and for a save to be sent.
    QString stChaveRateio;
    QString stContaRateio;
    QString ChaveContaAtual() const;
    QString ContaAtualTexto() const override;
    bool MostraContaAtual() const override;
    void VerificaContaDoRateio();
    // The Folhas menu checks the page in front; the main window's hint follows the state.
    void MarcaFolhas();
    void AtualizaDica();

    // Reads the current payable's apportionment (GetRatCtPagar) into cdsRatCtPagar,
    // cdsRateioCli and the mirror, for the page change and the reload. A failed read keeps the
    // lines, with the totals of those lines.
    void CarregaRateio();

    // client apportionment (TfrmContRateio_Rateio.cpp)
    void VerificaSomaRateio(bool confirmando);
    // A client twice on one cost-centre branch: refused before sending, on the second line.
    void VerificaClientesRepetidos();
    // The current payable is open ("A"): only then do its client lines take changes.
    bool ContaAberta() const;
    // The current payable as the list shows it: "1001/1, parcela 01".
    QString ContaComoMostrada() const;
    // The kind of a refusal of SetRateioCli that the clerk can mend with the lines kept
    // ("soma", "repetido", "cliente", "situacao"); empty for any other answer.
    static QString MotivoEmendavel(const QVariant& answer);
    void GravaRateio();
    void DescartaAlteracoes();
    TResultadoGravacao ResultadoGravacao(const QString& chave, QString& motivo) override;
    // The request key of the last save whose outcome is not known, and the change log it
    // carried; empty once the outcome is known.
    QString stChaveGravacao;
    QByteArray baDeltaPendente;
    void FocaColuna(const QString& fieldName);
    // Client lines changed and not sent (posted, or a line being edited with changes).
    bool RateioPendente() const override;
    // Before leaving the apportionment: true when nothing is pending or the user lets it go
    // (then it is dropped); false keeps the user where he is, with his changes.
    bool DescartaRateio();
    bool boAtribuindoCliente = false;  // the search is filling the line's client

    // The additions, made once the described screen is built.
    void MontaAdicoes();
    TPecasRateio pecas_;
    TBancadaRateio* bancada_ = nullptr;
    TLoteRateio* lote_ = nullptr;
    THistoricoRateio* historico_ = nullptr;
    TConflitoRateio* conflito_ = nullptr;
};
