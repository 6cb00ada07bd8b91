// TfrmPadrao: base of the host's maintenance screens. Tool bar, main menu, list and form pages,
// navigator bar and catalogues. Its events are bound to virtual handlers, so a derived screen's
// handler of the same name runs in place of the base's; the derived screen may call the base
// handler (TfrmPadrao::sbtConfirmarClick(sender)).
#pragma once

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/DataSet.h"
#include "core/Messages.h"
#include "widgets/ButtonFlat.h"
#include "widgets/DBControls.h"
#include "widgets/DBGrid.h"
#include "widgets/Forms.h"
#include "widgets/PagHostExport.h"
#include "widgets/PageControl.h"

using TSpeedButton = TButtonFlat;

class PAGHOST_EXPORT TfrmPadrao : public TForm {
    Q_OBJECT
  public:
    explicit TfrmPadrao(QWidget* parent = nullptr);
    ~TfrmPadrao() override;

    // main menu
    QMenuBar* mnuMenu;
    QMenu* mnuOperacao;
    QAction* mnuListagem;
    QAction* mnuConfigImpressora;
    QAction* mnuImprimir;
    QAction* mnuFechar;
    QMenu* mnuManutencao;
    QAction* mnuIncluir;
    QAction* mnuAlterar;
    QAction* mnuExcluir;
    QAction* mnuConfirmar;
    QAction* mnuCancelar;
    QAction* mnuProcurar;
    QAction* mnuVerificar;
    QMenu* mnuFolhas;
    QAction* mnuFolhaDados;
    QAction* mnuFormulario;
    QMenu* mnuAjudaMenu;
    QAction* mnuAjuda;

    // tool bar
    QFrame* panMenu;
    TSpeedButton* sbtIncluir;
    TSpeedButton* sbtAlterar;
    TSpeedButton* sbtExcluir;
    TSpeedButton* sbtConfirmar;
    TSpeedButton* sbtCancelar;
    TSpeedButton* sbtProcurar;
    TSpeedButton* sbtVerificar;
    TSpeedButton* sbtImprimir;
    TSpeedButton* sbtAjuda;
    TSpeedButton* sbtFechar;
    QLabel* lblCodTela;

    // pages
    TPageControl98* pgcPadrao;
    TTabSheet* tshFolhaDados;
    TDBGrid* dbgPadrao;
    TTabSheet* tshFormulario;
    QScrollArea* scbFormulario;  // the form page's scroll box
    QWidget* pnlFormulario;      // its contents (absolute layout)

    TDataSource* dtsPadrao;

    // navigator bar
    QFrame* panNavigator;
    TDBText* dbtNome;
    TDBNavigator* dbnPadrao;

    QMenu* pmnNavegar;
    QAction* Primeiro1;
    QAction* Anterior1;
    QAction* Proximo1;
    QAction* Ultimo1;

    TMessages* msgPadrao;
    TMessages* msgMensagensPadroes;

    // Handlers, bound to the members above.
    void FormCreate(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;  // action: Free
    virtual void sbtIncluirClick(QObject* sender);                   // form page active
    virtual void sbtAlterarClick(QObject* sender);                   // form page active
    virtual void sbtExcluirClick(QObject* sender);    // confirms, deletes the current record
    virtual void sbtConfirmarClick(QObject* sender);  // posts a pending edit
    virtual void sbtCancelarClick(QObject* sender);   // cancels a pending edit
    virtual void sbtProcurarClick(QObject* sender);   // Procura over dtsPadrao's data set
    virtual void sbtVerificarClick(QObject* sender);
    virtual void sbtImprimirClick(QObject* sender);
    virtual void sbtAjudaClick(QObject* sender);
    virtual void sbtFecharClick(QObject* sender);  // closes the screen
    virtual void mnuFolhaDadosClick(QObject* sender);
    virtual void mnuFormularioClick(QObject* sender);
    virtual void pgcPadraoChange(QObject* sender);  // checks the page menu items
    virtual void dtsPadraoStateChange(QObject* sender);

    // Every tool button with its menu counterpart.
    QAction* MenuOf(TSpeedButton* b) const;
    // Sets the button's enabled state and copies it to its menu item.
    void SetEnabled(TSpeedButton* b, bool on);

    // The form's vertical layout: menu bar, tool bar, [derived panels], pages, navigator.
    void InsertBand(QWidget* band);  // right below the tool bar

  protected:
    QVBoxLayout* layForm_;
    int bandsInserted_ = 0;
};
