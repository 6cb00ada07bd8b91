// TfrmFiltroLancContPagar: the payables filter dialog PAG20010 ("Filtro de Contas a Pagar").
// Collects the criteria that decide which payables the control screen lists, keeps the
// criteria of the last confirmation in a TFILTRO record and shows them again at each
// activation; closing only hides it.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QString>
#include <vector>

#include "control/PkgExport.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "filter/Cli_PAG20010.h"
#include "widgets/BtnPesquisa.h"
#include "widgets/ButtonFlat.h"
#include "widgets/DateEdit.h"
#include "widgets/FiltroPadrao.h"
#include "widgets/MaskEdit.h"
#include "widgets/NumberEdit.h"
#include "widgets/PageControl.h"

// The class library's radio group: a titled box of radio buttons with an item index.
class PKG_EXPORT TRadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    // The buttons are numbered from 0 in the order of items, and that number is what ItemIndex()
    // and SetItemIndex() work with. Three items therefore give the indices 0, 1 and 2, and
    // reordering the list changes what a stored index means. None of the buttons is checked by the
    // constructor.
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;  // -1: none chosen
    // An index outside 0..Count()-1, such as -1, clears the choice, so a value read from
    // ItemIndex() can be passed back as it is, including "none chosen".
    void SetItemIndex(int i);
    // QList::value gives a null pointer for an index out of range, so a caller that doesn't loop
    // up to Count() has to test the result.
    QRadioButton* Button(int i) const { return buttons_.value(i); }
    int Count() const { return static_cast<int>(buttons_.size()); }

  private:
    QButtonGroup* group_;
    // Kept in step with the ids in group_: the button at position i carries the id i.
    QList<QRadioButton*> buttons_;
};

// One list criterion: "Todos"/"Todas" chosen, and the list string as confirmed.
struct TListaCriterio {
    // True by default, so a freshly built criterion restricts nothing and its empty list string
    // isn't taken for an empty selection.
    bool boTodos = true;
    QString stLista;
};
// The five list criteria have the same shape but are separate types, so the compiler refuses to
// assign, say, a TFILIORIG to a TFILILANC by mistake.
struct TFORNECEDOR : TListaCriterio {};
struct TFILIORIG : TListaCriterio {};
struct TFILILANC : TListaCriterio {};
struct TTIPOCONTA : TListaCriterio {};
struct TOperador : TListaCriterio {};

struct TDOCUMENTO {
    // Kept as text, so leading zeros survive. A plain string comparison of the two ends would put
    // "10" before "9"; an order check needs numbers.
    QString nrDocuIni;
    QString nrDocuFin;
};

// The criteria of the last confirmation (dates as day serials, 0 = no date).
struct TFILTRO {
    TFORNECEDOR Fornecedor;
    TDOCUMENTO Documento;
    double dtEmissaoIni = 0;
    double dtEmissaoFin = 0;
    double dtEntradaIni = 0;
    double dtEntradaFin = 0;
    TFILIORIG FiliOrig;
    TFILILANC FiliLanc;
    // Amounts and date serials are both plain doubles, so the compiler doesn't catch a date stored
    // in an amount field or the other way round.
    double vrDocuIni = 0;
    double vrDocuFin = 0;
    // Starts at 0, as do idStatus and idStatLibNF, so a record that was never filled can't be told
    // from one in which 0 was stored.
    qint32 idTipo = 0;
    double dtVencIni = 0;
    double dtVencFin = 0;
    TTIPOCONTA TipoConta;
    double vrOriginalIni = 0;
    double vrOriginalFin = 0;
    double vrLiquidoIni = 0;
    double vrLiquidoFin = 0;
    qint32 idStatus = 0;
    TOperador OperLanc;
    qint32 idStatLibNF = 0;
};

class PKG_EXPORT TfrmFiltroLancContPagar : public TfrmFiltroPadrao {
    Q_OBJECT
  public:
    explicit TfrmFiltroLancContPagar(QWidget* parent = nullptr);
    ~TfrmFiltroLancContPagar() override;

    // pages
    TPageControl98* pgcPadrao;
    TTabSheet* tshDadosRecber;  // "Conta a Pagar"
    TTabSheet* tshDocumento;    // "Documento"
    QFrame* Panel1;
    QScrollArea* ScrollBox1;
    QGroupBox* GroupBox12;
    QFrame* Panel2;
    QScrollArea* ScrollBox2;
    QGroupBox* GroupBox9;

    // "Conta a Pagar"
    QGroupBox* grbVencimento;
    QLabel* lblVencIni;
    QLabel* lblVencFin;
    TDateEditPlus* depVencIni;
    TDateEditPlus* depVencFin;
    QGroupBox* grbTipoConta;
    QRadioButton* rbtTodosTipoCont;
    QRadioButton* rbtTipoContLista;
    TBtnPesquisa* btnTpConta;
    QGroupBox* grbVrOriginal;
    QLabel* lblVrOriginalIni;
    QLabel* lblVrOriginalFin;
    TNumberEdit* nedVrOriginalIni;
    TNumberEdit* nedVrOriginalFin;
    QGroupBox* grbVrLiquido;
    QLabel* lblVrLiquidoIni;
    QLabel* lblVrLiquidoFin;
    TNumberEdit* nedVrLiquidoIni;
    TNumberEdit* nedVrLiquidoFin;
    QGroupBox* grbStatus;
    QComboBox* cbbStatus;
    QGroupBox* grbOperador;
    QRadioButton* rbtTodosOperLanc;
    QRadioButton* rbtListaOperLanc;
    TBtnPesquisa* btpOperLanc;

    // "Documento"
    QGroupBox* grbFornecedor;
    QRadioButton* rbtTodosForn;
    QRadioButton* rbtListaForn;
    TBtnPesquisa* btnListForn;
    QGroupBox* grbDocumento;
    QLabel* lblNrDocuIni;
    QLabel* lblNrDocuFin;
    TMaskEdit* medNrDocuIni;
    TMaskEdit* medNrDocuFin;
    QGroupBox* grbDtEmissao;
    QLabel* lblDtEmissaoIni;
    QLabel* lblDtEmissaoFin;
    TDateEditPlus* depDtEmissaoIni;
    TDateEditPlus* depDtEmissaoFin;
    QGroupBox* grbDtEntrada;
    QLabel* lblDtEntradaIni;
    QLabel* lblDtEntradaFin;
    TDateEditPlus* depDtEntradaIni;
    TDateEditPlus* depDtEntradaFin;
    QGroupBox* grbFiliOrig;
    QRadioButton* rbtTodasFiliOrig;
    QRadioButton* rbtListaFiliOrig;
    TBtnPesquisa* btnFiliOrig;
    QGroupBox* grbFiliLanc;
    QRadioButton* rbtTodasFiliLanc;
    QRadioButton* rbtListaFiliLanc;
    TBtnPesquisa* btnFiliLanc;
    QGroupBox* grbVrDocumento;
    QLabel* lblVrDocuIni;
    QLabel* lblVrDocuFin;
    TNumberEdit* nedVrDocuIni;
    TNumberEdit* nedVrDocuFin;
    TRadioGroup* rgpTipo;
    TRadioGroup* rgpStatLibNF;

    // tool button and hot key
    TButtonFlat* sbtLimpa;
    QMenu* pmnHotKey;
    QAction* mnuDesfazer;

    // reference data
    TADOIBQuery* qryFilial;
    TADOIBQuery* qryFornecedor;
    TADOIBQuery* qryTipoCtPagar;
    TADOIBQuery* qryOperLanc;
    TDataSource* dtsFilial;
    TDataSource* dtsFornecedor;
    TDataSource* dtsTipoCtPagar;
    TDataSource* dtsOperLanc;
    TClientDataSet* cdsGeralPag;

    // the working list strings (read-only views)
    const QString& StFornecedor() const { return stFornecedor; }
    const QString& StTpConta() const { return stTpConta; }
    const QString& StFiliOrig() const { return stFiliOrig; }
    const QString& StFiliLanc() const { return stFiliLanc; }
    const QString& StOperLanc() const { return stOperLanc; }
    const TFILTRO& Filtro() const { return Filtro_; }

    // creation, activation, close
    void FormCreate(QObject* sender) override;
    void FormActivate(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;

    // range criteria while editing
    virtual void depDtEmissaoIniExit(QObject* sender);
    virtual void depDtEmissaoFinExit(QObject* sender);
    virtual void depDtEntradaIniExit(QObject* sender);
    virtual void depDtEntradaFinExit(QObject* sender);
    virtual void depVencIniExit(QObject* sender);
    virtual void depVencFinExit(QObject* sender);
    virtual void medNrDocuIniExit(QObject* sender);
    virtual void medNrDocuFinExit(QObject* sender);
    // The key comes by reference, so a handler can replace it before the edit uses it. bindEvents
    // itself puts a null character there when the dispatched handler reports failure.
    virtual void nedVrDocuIniKeyPress(QObject* sender, QChar& key);
    virtual void nedVrDocuFinKeyPress(QObject* sender, QChar& key);
    virtual void nedVrOriginalIniKeyPress(QObject* sender, QChar& key);
    virtual void nedVrOriginalFinKeyPress(QObject* sender, QChar& key);
    virtual void nedVrLiquidoIniKeyPress(QObject* sender, QChar& key);
    virtual void nedVrLiquidoFinKeyPress(QObject* sender, QChar& key);

    // range validators (flag true: full mode of the confirmation; false: the typed date only)
    void Vd_DtEmissaoIni(bool full);
    void Vd_DtEmissaoFin(bool full);
    void Vd_DtEntradaIni(bool full);
    void Vd_DtEntradaFin(bool full);
    void Vd_DtVencIni(bool full);
    void Vd_DtVencFin(bool full);
    void Vd_NrDocuIni();
    void Vd_NrDocuFin();
    void Vd_VrDocuIni();
    void Vd_VrOriginalIni();
    void Vd_VrLiquidoIni();

    // list criteria
    virtual void rbtListaFornClick(QObject* sender);
    virtual void rbtListaFiliOrigClick(QObject* sender);
    virtual void rbtListaFiliLancClick(QObject* sender);
    virtual void rbtTipoContListaClick(QObject* sender);
    virtual void rbtTodosOperLancClick(QObject* sender);
    virtual void btnListFornClick(QObject* sender);
    virtual void btnFiliOrigClick(QObject* sender);
    virtual void btnFiliLancClick(QObject* sender);
    virtual void btnTpContaClick(QObject* sender);
    virtual void btpOperLancClick(QObject* sender);
    virtual void qryFornecedorNRINSJURFORNGetText(TField& sender, QString& text, bool displayText);
    void Vd_Fornecedor();
    void Vd_FiliOrig();
    void Vd_FiliLanc();
    void Vd_TipoCont();
    void Vd_OperadorLan();

    // confirmation, clearing, saved options
    void sbtConfirmaClick(QObject* sender) override;
    virtual void sbtLimpaClick(QObject* sender);
    virtual void mnuDesfazerClick(QObject* sender);
    void btfSaveOpcClick(QObject* sender) override;
    void btfLoadOpcClick(QObject* sender) override;

  private:
    // A friend, because it needs the private members of the dialog, such as Filtro_ and the
    // working list strings.
    friend void CriaFiltroLancContPagar(const QString& company, const QString& mode);

    // Ties a key to the two radio buttons and the list string of one criterion, so the criteria
    // can be handled in a loop. The pointers are borrowed: they are good only while the dialog
    // lives, and writing through lista changes the member it points to.
    struct TOpcaoLista {
        QString chave;
        QRadioButton* rbtTodos;
        QRadioButton* rbtLista;
        QString* lista;
    };
    std::vector<TOpcaoLista> OpcoesDeLista();
    void buildLayout();
    // Works on boxes already laid out, so buildLayout calls it after the last group box is placed.
    void fitValueEdits();
    void bindEvents();
    void setupData();
    // The failure path of the validators: page to the front, focus, raise again.
    template <typename F>
    void Guarded(TTabSheet* page, QWidget* focus, F&& check);
    void KeyFilter(TNumberEdit* edit, QChar& key);
    // stLista is a non-const reference, so the rule can change the caller's working string, not
    // just read it.
    void RadioRule(QRadioButton* lista, TBtnPesquisa* picker, QString& stLista);
    // The result comes back through lista, the last parameter; the method itself returns nothing,
    // so a caller that must know whether the list changed has to compare the string before and
    // after.
    void Picker(TADOIBQuery* query, TDataSource* source, TTabSheet* page, QRadioButton* todos,
                const QString& emptyKey, const QString& keyField, const QString& titleKey,
                QString& lista);
    void ListaRequerida(QRadioButton* lista, const QString& stLista, TTabSheet* page,
                        const QString& key);
    void ValueRange(TNumberEdit* ini, TNumberEdit* fin, TTabSheet* page, const QString& key);
    // menorKey is optional: a caller without a message for the wrong order leaves it null, whereas
    // infKey has to be given.
    void DateRange(bool full, TTabSheet* page, TDateEditPlus* own, TDateEditPlus* other,
                   bool required, const char* infKey, const char* menorKey = nullptr);
    QString Msg(const char* key) const;

    // A separate object from the five working strings below. Assigning one of those leaves this
    // record as it was until code copies the value over.
    TFILTRO Filtro_;
    QString stFornecedor;
    QString stTpConta;
    QString stFiliOrig;
    QString stFiliLanc;
    QString stOperLanc;
};
