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

#include "control/PkgExport.h"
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

class PKG_EXPORT TfrmContRateio : public TfrmPadrao {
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
    void Habilita();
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

    // apportionment workbench (TfrmContRateio_Bancada.cpp): the remainder in sight, shares as
    // percentages, an even split and a split copied from another payable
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
    virtual void sbtDividirClick(QObject* sender);
    virtual void sbtCopiarRateioClick(QObject* sender);
    void AtualizaSaldoRateio();

    // "Histórico do rateio" (TfrmContRateio_Historico.cpp): the audit rows of the current
    // payable's client lines
    TButtonFlat* sbtHistorico;
    QAction* mnuHistorico;
    virtual void sbtHistoricoClick(QObject* sender);

    // marks on the list and "Aplicar rateio aos marcados" (TfrmContRateio_Lote.cpp): Space or a
    // click on the mark column toggles IDMARCADO; the current payable's client split goes to
    // the marked payables in one batch (SetRateioCliLote) after a preview
    TButtonFlat* sbtAplicarMarcados;
    QAction* mnuAplicarMarcados;
    QAction* mnuMarcarTodas;     // Ctrl+Shift+A (Ctrl+A is mnuCadAuto's)
    QAction* mnuDesmarcarTodas;  // Ctrl+Shift+D
    virtual void sbtAplicarMarcadosClick(QObject* sender);
    void MarcaConta(int row);  // toggles the mark of that row of the list
    void MarcaTodas(bool marcar);
    int ContasMarcadas() const;

  private:
    // the split models and the paste reach the screen through their adapter only
    // (control/modelos/RateioTelaContRateio.cpp)
    friend class TRateioTelaContRateio;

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
    QString ContaAtualTexto() const;
    bool MostraContaAtual() const;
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
    // Outcome of a save: the server's answer came (Respondido), or it was lost and the server
    // told what came of the save's key, or nobody could tell (Incerto).
    enum class TResultadoGravacao { Respondido, Gravado, NaoGravado, Incerto };
    TResultadoGravacao ResultadoGravacao(const QString& chave, QString& motivo);
    // The request key of the last save whose outcome is not known, and the change log it
    // carried; empty once the outcome is known.
    QString stChaveGravacao;
    QByteArray baDeltaPendente;
    void FocaColuna(const QString& fieldName);
    // Client lines changed and not sent (posted, or a line being edited with changes).
    bool RateioPendente() const;
    // Before leaving the apportionment: true when nothing is pending or the user lets it go
    // (then it is dropped); false keeps the user where he is, with his changes.
    bool DescartaRateio();
    bool boAtribuindoCliente = false;  // the search is filling the line's client

    // apportionment workbench (TfrmContRateio_Bancada.cpp)
    void MontaBancada();
    void HabilitaBancada();
    void FocaGradeRateio(QWidget* antes);
    qint64 TotalRateioCentavos() const;
    // Each line's value in cents, the one being typed as typed so far.
    std::vector<qint64> CentavosDasLinhas() const;
    void cdsRateioCliVRRATCCCTPAGSetText(TField& sender, const QString& text);
    void cdsRateioCliPCRATEIOGetText(TField& sender, QString& text, bool displayText);

    // history (TfrmContRateio_Historico.cpp)
    void MontaHistorico();
    void HabilitaHistorico();

    // marks, the batch and conflicts settled (TfrmContRateio_Lote.cpp)
    void MontaLote();
    void HabilitaLote();
    int nMarcadas_ = 0;
    // A refusal of SetRateioCli that says which lines another operator changed.
    static bool EConflitoRateio(const QVariant& answer);
    // Shows the clerk's changes beside the stored lines and does what the clerk decides: reload
    // and replay them (unsent, for Confirmar), discard them, or keep them on screen as they are.
    void ResolveConflito(const QVariant& answer);
};
