// TfrmContRateio: creation and close, the company and the filter panel, the pages and the load
// of the current payable's apportionment, the enabling of the commands and the list's display
// texts. Its components are built in TfrmContRateio_Form.cpp.
#include "control/TfrmContRateio.h"

#include <QFileDialog>
#include <stdexcept>

#include "control/Cli_PAG20000.h"
#include "control/SomaRateio.h"
#include "core/Context.h"
#include "core/Routines.h"
#include "widgets/CsvExport.h"
#include "widgets/Dispatch.h"
#include "widgets/HostApp.h"
#include "widgets/Lib00101.h"
#include "widgets/Pesquisar.h"

// ---------------------------------------------------------------------------------------
// creation and close

void TfrmContRateio::FormCreate(QObject* sender) {
    TfrmPadrao::FormCreate(sender);
    pgcPadrao->SetActivePage(tshFormulario);
    mnuFormulario->setChecked(true);
    mnuFolhaDados->setChecked(false);
    boRateioCarregado = false;
    NetControlCentCust->SetConnected(true);
    medCdEmpresa->SetText(EmprProc());
    qryEmpresa->Close();
    qryEmpresa->ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(medCdEmpresa->Text());
    qryEmpresa->Open();
    if (qryEmpresa->IsEmpty()) {
        medCdEmpresa->setFocus(Qt::OtherFocusReason);
        MensErro(msgPadrao->Msg(QStringLiteral("Emp_nc")), true);
    }
    edtNmempresa->setText(qryEmpresa->FieldByName(QStringLiteral("NMEMPRESA")).AsString());
}

void TfrmContRateio::FormClose(QObject* sender, TCloseAction& action) {
    TfrmPadrao::FormClose(sender, action);
    if (!DescartaRateio()) {
        action = TCloseAction::None;
        return;
    }
    boIdCriado = false;
    FilterDialogEntry().Free();
    if (frmManutIntegra) {
        delete frmManutIntegra;
        frmManutIntegra = nullptr;
    }
    NetControlCentCust->SetConnected(false);
}

void TfrmContRateio::NetControlCentCustBeforeConnect(QObject*) {
    NetControlCentCust->Host = WebURL();
    NetControlCentCust->Port = WebPort();
    NetControlCentCust->Servers = WebServers();
}

// ---------------------------------------------------------------------------------------
// company and filter panel

void TfrmContRateio::medCdEmpresaChange(QObject*) {
    edtNmempresa->clear();
    cdsCntPagar->Close();
}

void TfrmContRateio::btpEmpresaBeforePesq(QObject*, bool&) {
    qryEmpresa->Close();
    qryEmpresa->ParamByName(QStringLiteral("P_CDEMPRESA")).SetNull();
    qryEmpresa->Open();
}

void TfrmContRateio::btpEmpresaAfterPesq(QObject*) {
    medCdEmpresa->SetText(qryEmpresa->FieldByName(QStringLiteral("CDEMPRESA")).AsString());
}

void TfrmContRateio::Vd_CdEmpresa() {
    try {
        if (EmptyString(medCdEmpresa->Text()))
            MensErro(msgPadrao->Msg(QStringLiteral("Emp_ni")), true);
        medCdEmpresa->SetText(Ajusta(medCdEmpresa->Text(), 2));
        qryEmpresa->Close();
        qryEmpresa->ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(medCdEmpresa->Text());
        qryEmpresa->Open();
        if (qryEmpresa->IsEmpty()) MensErro(msgPadrao->Msg(QStringLiteral("Emp_nc")), true);
        if (!AcessoOperEmpresa(Operador(), medCdEmpresa->Text()))
            MensErro(msgPadrao->Msg(QStringLiteral("Emp_Nr")), true);
        edtNmempresa->setText(qryEmpresa->FieldByName(QStringLiteral("NMEMPRESA")).AsString());
    } catch (...) {
        medCdEmpresa->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

void TfrmContRateio::panFiltroEnter(QObject*) {
    // the list closes and the form page goes: changed client lines would go with it
    if (pgcPadrao->ActivePage() == tshFormulario && !DescartaRateio()) {
        dbgDetaRat->setFocus(Qt::OtherFocusReason);
        return;
    }
    cdsCntPagar->Close();
    Habilita();
    SetEnabled(sbtIncluir, false);
    SetEnabled(sbtFiltro, false);
    SetEnabled(sbtCadAuto, false);
    SetEnabled(sbtParcAuto, false);
    mnuRatConta->setEnabled(sbtRateio->isEnabled());
    pgcPadrao->SetActivePage(tshFolhaDados);
    medCdEmpresa->setFocus(Qt::OtherFocusReason);
}

void TfrmContRateio::panFiltroExit(QObject*) {
    Vd_CdEmpresa();
    // CriaFiltroLancContPagar, through the entry the filter unit gave
    FilterDialogEntry().Cria(medCdEmpresa->Text(), boFiltroExterno
                                                       ? QStringLiteral("ESCONDE_FILTRO")
                                                       : QStringLiteral("BOTAO_FILTRO"));
    SetEnabled(sbtFiltro, true);
    Habilita();
}

void TfrmContRateio::sbtFiltroClick(QObject*) {
    FilterDialogEntry().Cria(medCdEmpresa->Text(), QStringLiteral("BOTAO_FILTRO"));
    pgcPadrao->SetActivePage(tshFolhaDados);
}

// ---------------------------------------------------------------------------------------
// pages and the apportionment of the current payable

void TfrmContRateio::mnuExportarClick(QObject*) {
    if (!cdsCntPagar->Active() || cdsCntPagar->IsEmpty())
        MensErro(QStringLiteral("Não há contas a pagar na lista para exportar."), true);
    // Qt's own dialog, not the desktop's: a script (and a test) can reach it by name
    QFileDialog dlg(this, QStringLiteral("Exportar lista"));
    dlg.setObjectName(QStringLiteral("dlgExportar"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(QStringLiteral("Planilha CSV (*.csv)"));
    dlg.setDefaultSuffix(QStringLiteral("csv"));
    dlg.selectFile(QStringLiteral("contas-a-pagar.csv"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    QList<TCsvSection> sections{{QStringLiteral("Contas a pagar"), dbgPadrao}};
    if (pgcPadrao->ActivePage() == tshFormulario)
        sections << TCsvSection{QStringLiteral("Rateio por centro de custo"), dbgRateio}
                 << TCsvSection{QStringLiteral("Rateio por cliente"), dbgDetaRat};
    ExportGridsCsv(this, sections, dlg.selectedFiles().constFirst());
}

void TfrmContRateio::mnuFolhaDadosClick(QObject* sender) {
    if (focusWidget() == medCdEmpresa) return;
    if (pgcPadrao->ActivePage() == tshFormulario && !DescartaRateio()) return;
    pgcPadrao->SetActivePage(tshFolhaDados);
    pgcPadraoChange(sender);
}

void TfrmContRateio::mnuFormularioClick(QObject* sender) {
    if (pgcPadrao->ActivePage() == tshFormulario) return;
    pgcPadrao->SetActivePage(tshFormulario);
    pgcPadraoChange(sender);
}

void TfrmContRateio::pgcPadraoChange(QObject*) {
    mnuFormulario->setChecked(pgcPadrao->ActivePage() == tshFormulario);
    mnuFolhaDados->setChecked(pgcPadrao->ActivePage() == tshFolhaDados);
    if (pgcPadrao->ActivePage() == tshFormulario) {
        CarregaRateio();
        boRateioCarregado = true;
    }
    Habilita();
}

void TfrmContRateio::CarregaRateio() {
    vrSomaRatCtPagar = 0;
    vrSomaRateioCli = 0;
    auto chave = [this](const char* name) {
        if (!cdsCntPagar->Active() || cdsCntPagar->IsEmpty()) return QString();
        return cdsCntPagar->FieldByName(QString::fromLatin1(name)).AsString();
    };
    const QVariantList args{chave("CDFILIAL"), chave("NRLANCTONF"), chave("NRSEQVENPAG"),
                            chave("NRPARCELAPAG")};
    QVariantList data;
    try {
        const QVariant answer =
            NetControlCentCust->AppServer().Call(QStringLiteral("GetRatCtPagar"), args);
        data = CheckResultServ(answer, true, 0).toList();
        if (data.size() != 2)
            throw std::runtime_error("Resposta inesperada do servidor ao ler o rateio da conta.");
    } catch (...) {
        // The lines stay as they were, and so must their totals: zeroed totals beside them would
        // give wrong defaults and refuse a balanced confirmation. Taken from the lines, not kept
        // from before the call: the running total may still hold a line cancelled just before.
        vrSomaRatCtPagar = SomaValores(*cdsRatCtPagar);
        vrSomaRateioCli = SomaValores(*cdsRateioCli);
        throw;
    }
    cdsRatCtPagar->SetData(data.at(0));
    cdsRateioCli->SetData(data.at(1));
    cdsRateioEspelho->SetData(cdsRateioCli->Data());
}

void TfrmContRateio::cdsRatCtPagarAfterOpen(TDataSet& dataSet) {
    vrSomaRatCtPagar = 0;
    vrSomaRatCtPagar = SomaPercorrendo(dataSet, TSomaParcela::Exata, 1);
}

void TfrmContRateio::cdsRateioCliAfterOpen(TDataSet& dataSet) {
    vrSomaRateioCli = 0;
    vrSomaRateioCli = SomaPercorrendo(dataSet, TSomaParcela::Exata, 1);
}

void TfrmContRateio::Habilita() {
    const bool editing = Editing(dtsPadrao->DataSet());
    const bool form = pgcPadrao->ActivePage() == tshFormulario;
    // a payable that is not open takes no client line: a line started there could never be
    // completed in its read-only grid
    const bool aberta =
        !cdsCntPagar->IsEmpty() &&
        cdsCntPagar->FieldByName(QStringLiteral("IDSTATPAG")).AsString() == QLatin1String("A");
    // posted lines not yet sent can still be confirmed or dropped
    const bool pendente = editing || (cdsRateioCli->Active() && cdsRateioCli->ChangeCount() > 0);
    SetEnabled(sbtIncluir, !cdsCntPagar->IsEmpty() && !cdsRatCtPagar->IsEmpty() &&
                               cdsRateioCli->IsEmpty() && !editing && form && aberta);
    // a payable that is not open can only be consulted
    SetEnabled(sbtAlterar, !cdsRateioCli->IsEmpty() && !editing && form && aberta);
    SetEnabled(sbtExcluir, !cdsRateioCli->IsEmpty() && !editing && form && aberta);
    SetEnabled(sbtConfirmar, pendente);
    SetEnabled(sbtCancelar, pendente);
    SetEnabled(sbtProcurar, !sbtCancelar->isEnabled());
    SetEnabled(sbtVerificar, !sbtCancelar->isEnabled());
    SetEnabled(sbtFiltro, sbtProcurar->isEnabled());
    HabilitaBancada();
}

void TfrmContRateio::dtsPadraoStateChange(QObject*) {
    Habilita();
    const int col = IndiceCol(dbgDetaRat, QStringLiteral("NRINSJURCLIE"));
    if (col < 0) return;
    dbgDetaRat->Column(col).SetButtonStyle(Editing(cdsRateioCli) ? TColumnButtonStyle::Ellipsis
                                                                 : TColumnButtonStyle::None);
}

// ---------------------------------------------------------------------------------------
// display texts

void TfrmContRateio::cdsCntPagarIDSTATPAGGetText(TField& sender, QString& text, bool) {
    if (cdsCntPagar->IsEmpty()) {
        text.clear();
        return;
    }
    const QString v = sender.AsString();
    if (v == QLatin1String("B"))
        text = msgPadrao->Msg(QStringLiteral("Baixada"));
    else if (v == QLatin1String("A"))
        text = msgPadrao->Msg(QStringLiteral("Aberta"));
    else if (v == QLatin1String("P"))
        text = msgPadrao->Msg(QStringLiteral("Planejada"));
    else
        text.clear();
}

void TfrmContRateio::cdsCntPagarNRINSJURFORNGetText(TField& sender, QString& text, bool) {
    const QString tipo = cdsCntPagar->FieldByName(QStringLiteral("IDTPIJURFORN")).AsString();
    text = FormatMaskText(PictPess(tipo), sender.AsString());
}

void TfrmContRateio::cdsCntPagarIDSTATUSGetText(TField& sender, QString& text, bool) {
    if (sender.IsNull()) {
        text.clear();
        return;
    }
    text = msgPadrao->Msg(sender.AsString());
}
