// TfrmRateioCliente: the report PAG20020 "Rateio por cliente". For a company and a period of one
// of the filter's dates, with optional suppliers and branches: each client's apportioned total,
// its number of payables and share of the whole, largest first, with a chart of the largest;
// the payables behind a client (double-click or Enter), and one of those opened in the control
// screen through the module's own external filter; the report to PDF and to a spreadsheet.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QToolButton>

#include "control/PkgExport.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "core/Net.h"
#include "relatorio/RelatorioRateio.h"
#include "widgets/DBGrid.h"
#include "widgets/DateEdit.h"
#include "widgets/Forms.h"

class QChartView;

class PKG_EXPORT TfrmRateioCliente : public TForm {
    Q_OBJECT
  public:
    explicit TfrmRateioCliente(QWidget* parent = nullptr);
    ~TfrmRateioCliente() override;

    void FormCreate(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;

    // criteria
    QGroupBox* grbCriterios;
    QLineEdit* medEmpresa;
    QLabel* lblNmEmpresa;
    QComboBox* cbbData;  // Vencimento, Emissão, Entrada (TDataPeriodo)
    TDateEditPlus* depIni;
    TDateEditPlus* depFim;
    QLineEdit* edtFornecedores;  // codes separated by "," or ";"
    QLineEdit* edtFiliais;

    // results
    QSplitter* splResultado;
    TDBGrid* dbgClientes;
    QChartView* chtClientes;
    QGroupBox* grbContas;
    TDBGrid* dbgContas;
    QLabel* lblTotal;

    // commands: each a menu item with its shortcut and a tool button
    QMenuBar* mnuMenu;
    QAction* mnuListar;         // F5
    QAction* mnuContasCliente;  // Ctrl+L, Enter or double-click on a client
    QAction* mnuAbrirConta;     // Ctrl+O, Enter or double-click on a payable
    QAction* mnuExportarPdf;    // Ctrl+P
    QAction* mnuExportarXlsx;   // Ctrl+Shift+E
    QAction* mnuAjuda;          // F1
    QAction* mnuFechar;         // Esc
    QToolButton* sbtListar;
    QToolButton* sbtContasCliente;
    QToolButton* sbtAbrirConta;
    QToolButton* sbtExportarPdf;
    QToolButton* sbtExportarXlsx;
    QToolButton* sbtFechar;

    TClientDataSet* cdsResumo;  // GetResumoRateioCli's totals
    TClientDataSet* cdsContas;  // the payables behind the current client
    TDataSource* dtsResumo;
    TDataSource* dtsContas;
    TADOIBQuery* qryEmpresa;
    TNetConnection* NetRateioCliente;

    // Handlers (public: the tests and the script runner reach them through the widgets).
    void mnuListarClick(QObject* sender);
    void mnuContasClienteClick(QObject* sender);
    void mnuAbrirContaClick(QObject* sender);
    void mnuExportarPdfClick(QObject* sender);
    void mnuExportarXlsxClick(QObject* sender);

    // The report as listed (company, period and criteria of the last Listar).
    const TRelatorioRateio& Relatorio() const { return relatorio_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void buildLayout();
    void Habilita();
    void MostraGrafico();
    QVariantList Argumentos(const QString& cliente = {}) const;
    QString EscolheArquivo(const QString& objeto, const QString& titulo, const QString& filtro,
                           const QString& sufixo, const QString& nome);

    TRelatorioRateio relatorio_;
    QVariantList listados_;  // the arguments of the last Listar
    QString empresaListada_;
};
