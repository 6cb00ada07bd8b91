// TfrmContRateio: creation and close, the company and the filter panel, the pages and the load
// of the current payable's apportionment, the enabling of the commands and the list's display
// texts. Its components are built in TfrmContRateio_Form.cpp.
#include "control/TfrmContRateio.h"

#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <stdexcept>

#include "contract/MethodArgs.h"
#include "control/Cli_PAG20000.h"
#include "control/SomaRateio.h"
#include "control/bancada/TBancadaRateio.h"
#include "control/conflito/TConflitoRateio.h"
#include "control/historico/THistoricoRateio.h"
#include "control/lote/TLoteRateio.h"
#include "control/modelos/RateioTelaContRateio.h"
#include "core/Context.h"
#include "core/Routines.h"
#include "widgets/CsvExport.h"
#include "widgets/Dispatch.h"
#include "widgets/HostApp.h"
#include "widgets/Lib00101.h"
#include "widgets/Pesquisar.h"
#include "widgets/XlsxExport.h"

// ---------------------------------------------------------------------------------------
// creation and close

void TfrmContRateio::FormCreate(QObject* sender) {
    TfrmPadrao::FormCreate(sender);
    pgcPadrao->SetActivePage(tshFormulario);
    mnuFormulario->setChecked(true);
    // pgcPadraoChange sets the flag to true, and only once CarregaRateio has returned without an
    // exception.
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
    // Written after the code is in place, because medCdEmpresaChange clears the name. The lines
    // above rely on MensErro with true leaving by an exception, so an unknown company does not get
    // this far.
    edtNmempresa->setText(qryEmpresa->FieldByName(QStringLiteral("NMEMPRESA")).AsString());
}

void TfrmContRateio::FormClose(QObject* sender, TCloseAction& action) {
    TfrmPadrao::FormClose(sender, action);
    if (!DescartaRateio()) {
        action = TCloseAction::None;
        return;
    }
    boIdCriado = false;
    LiberaFiltro();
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
    // The name and the list belong to the previous code, so both go as soon as it changes.
    // Vd_CdEmpresa brings the new name when the panel is left.
    edtNmempresa->clear();
    cdsCntPagar->Close();
}

void TfrmContRateio::btpEmpresaBeforePesq(QObject*, bool&) {
    // a company chosen there closes the list under the form page's lines
    if (pgcPadrao->ActivePage() == tshFormulario && !DescartaRateio()) throw EAbort();
    qryEmpresa->Close();
    qryEmpresa->ParamByName(QStringLiteral("P_CDEMPRESA")).SetNull();
    qryEmpresa->Open();
}

void TfrmContRateio::btpEmpresaAfterPesq(QObject*) {
    // The chosen company is the row the search left current in qryEmpresa. Only its code is
    // copied; it is still checked by Vd_CdEmpresa like a typed one.
    medCdEmpresa->SetText(qryEmpresa->FieldByName(QStringLiteral("CDEMPRESA")).AsString());
}

// Checks run in order: code given, company found, operator allowed. A failure returns the focus to
// the code and is thrown again, so panFiltroExit stops before creating the filter.
void TfrmContRateio::Vd_CdEmpresa() {
    try {
        if (EmptyString(medCdEmpresa->Text()))
            MensErro(msgPadrao->Msg(QStringLiteral("Emp_ni")), true);
        // The adjusted code goes back into the field first, so the query, the access check and the
        // filter all use the same text.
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
    MarcaFolhas();
    medCdEmpresa->setFocus(Qt::OtherFocusReason);
    AtualizaDica();
}

void TfrmContRateio::panFiltroExit(QObject*) {
    Vd_CdEmpresa();
    // CriaFiltroLancContPagar, through the entry the filter unit gave
    CriaFiltro(medCdEmpresa->Text(),
               boFiltroExterno ? QStringLiteral("ESCONDE_FILTRO") : QStringLiteral("BOTAO_FILTRO"));
    SetEnabled(sbtFiltro, true);
    Habilita();
    // the next step is in the list: Down moves through the payables (not from a launch that
    // runs this with the focus still in the panel: that move would be an exit of its own)
    if (!panFiltroFocus->FocusInside() && cdsCntPagar->Active() && !cdsCntPagar->IsEmpty() &&
        dbgPadrao->isVisible())
        dbgPadrao->setFocus(Qt::OtherFocusReason);
}

void TfrmContRateio::sbtFiltroClick(QObject*) {
    CriaFiltro(medCdEmpresa->Text(), QStringLiteral("BOTAO_FILTRO"));
    pgcPadrao->SetActivePage(tshFolhaDados);
    // the form's commands go with the form page, and the menu shows the page in front
    MarcaFolhas();
    Habilita();
    if (!panFiltroFocus->FocusInside() && cdsCntPagar->Active() && !cdsCntPagar->IsEmpty() &&
        dbgPadrao->isVisible())
        dbgPadrao->setFocus(Qt::OtherFocusReason);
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
    // CSV as before, or XLSX with typed cells: the name's suffix decides, the type chosen gives
    // a name without one its suffix
    const QString csv = QStringLiteral("Planilha CSV (*.csv)");
    dlg.setNameFilters({csv, QStringLiteral("Planilha XLSX (*.xlsx)")});
    dlg.setDefaultSuffix(QStringLiteral("csv"));
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, csv](const QString& f) {
        dlg.setDefaultSuffix(f == csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    dlg.selectFile(QStringLiteral("contas-a-pagar.csv"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QString path = dlg.selectedFiles().constFirst();
    QList<TCsvSection> sections{{QStringLiteral("Contas a pagar"), dbgPadrao}};
    if (pgcPadrao->ActivePage() == tshFormulario)
        sections << TCsvSection{QStringLiteral("Rateio por centro de custo"), dbgRateio}
                 << TCsvSection{QStringLiteral("Rateio por cliente"), dbgDetaRat};
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        ExportGridsXlsx(sections, path, this);
    else
        ExportGridsCsv(this, sections, path);
}

void TfrmContRateio::mnuFolhaDadosClick(QObject* sender) {
    if (focusWidget() == medCdEmpresa) return;
    if (pgcPadrao->ActivePage() == tshFormulario && !DescartaRateio()) return;
    pgcPadrao->SetActivePage(tshFolhaDados);
    pgcPadraoChange(sender);
}

void TfrmContRateio::mnuFormularioClick(QObject* sender) {
    // Leaving here when the page is already in front matters: pgcPadraoChange would reload the
    // lines from the server over changes not yet sent.
    if (pgcPadrao->ActivePage() == tshFormulario) return;
    pgcPadrao->SetActivePage(tshFormulario);
    pgcPadraoChange(sender);
}

void TfrmContRateio::pgcPadraoChange(QObject*) {
    MarcaFolhas();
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
    QVariantList args;
    for (const char* n : kKeyFields) args << chave(n);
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
    stChaveRateio = ChaveContaAtual();
    stContaRateio = ContaAtualTexto();
}

QString TfrmContRateio::ChaveContaAtual() const {
    if (!cdsCntPagar->Active() || cdsCntPagar->IsEmpty()) return QString();
    QStringList chave;
    for (const char* n : kKeyFields)
        chave << cdsCntPagar->FieldByName(QString::fromLatin1(n)).AsString();
    return chave.join(u'|');
}

void TfrmContRateio::MontaAdicoes() {
    pecas_ = {this,          dbgDetaRat,        panDetaRat,
              cdsCntPagar,   dtsCntPagar,       cdsRatCtPagar,
              dtsRatCtPagar, cdsRateioCli,      cdsRateioEspelho,
              cdsCliente,    NetControlCentCust};
    bancada_ = new TBancadaRateio(*this, this);
    historico_ = new THistoricoRateio(*this, this);
    lote_ = new TLoteRateio(*this, this);
    conflito_ = new TConflitoRateio(*this, this);
    // the split models and the paste (control/modelos, control/colar)
    MontaModelosEColagem(*this, *lote_, this);
}

QString TfrmContRateio::ContaAtualTexto() const {
    if (!cdsCntPagar->Active() || cdsCntPagar->IsEmpty()) return QString();
    return cdsCntPagar->FieldByName(QStringLiteral("DOCUMENTO")).AsString().trimmed();
}

bool TfrmContRateio::MostraContaAtual() const {
    return pgcPadrao->ActivePage() == tshFormulario && !stChaveRateio.isEmpty() &&
           stChaveRateio == ChaveContaAtual();
}

void TfrmContRateio::VerificaContaDoRateio() {
    // The lines go to the payable they name; the clerk believes they go to the header's. Both
    // must be the payable whose lines were loaded.
    const QString cabecalho = ChaveContaAtual();
    bool outra = stChaveRateio.isEmpty() || stChaveRateio != cabecalho;
    const QStringList campos{QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"),
                             QStringLiteral("NRSEQVENPAG"), QStringLiteral("NRPARCELAPAG")};
    for (int row = 0; row < cdsRateioCli->DisplayRowCount() && !outra; ++row) {
        QStringList chave;
        for (const QString& c : campos)
            chave << cdsRateioCli->FieldByName(c).ValueAt(row).toString();
        if (chave != QStringList(4, QString()) && chave.join(u'|') != cabecalho) outra = true;
    }
    if (!outra) return;
    MensErro(QStringLiteral("As linhas do rateio na tela são da conta %1, e o cabeçalho mostra "
                            "a conta %2: nada foi gravado. Volte à conta %1 para confirmar, ou "
                            "cancele as alterações.")
                 .arg(stContaRateio.isEmpty() ? QStringLiteral("carregada antes") : stContaRateio,
                      ContaAtualTexto().isEmpty() ? QStringLiteral("nenhuma") : ContaAtualTexto()),
             true);
}

void TfrmContRateio::MarcaFolhas() {
    mnuFormulario->setChecked(pgcPadrao->ActivePage() == tshFormulario);
    mnuFolhaDados->setChecked(pgcPadrao->ActivePage() == tshFolhaDados);
}

void TfrmContRateio::cdsRatCtPagarAfterOpen(TDataSet& dataSet) {
    // Zeroed first so that, if the sum throws, the total of the previous payable does not remain.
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
    // posted lines not yet sent can still be confirmed or dropped, on the form page
    const bool pendente =
        form && (editing || (cdsRateioCli->Active() && cdsRateioCli->ChangeCount() > 0));
    // the form's commands act on the lines shown, which must be the header's payable's
    const bool mostra = MostraContaAtual();
    SetEnabled(sbtIncluir, !cdsCntPagar->IsEmpty() && !cdsRatCtPagar->IsEmpty() &&
                               cdsRateioCli->IsEmpty() && !editing && form && aberta && mostra);
    // a payable that is not open can only be consulted
    SetEnabled(sbtAlterar, !cdsRateioCli->IsEmpty() && !editing && form && aberta && mostra);
    SetEnabled(sbtExcluir, !cdsRateioCli->IsEmpty() && !editing && form && aberta && mostra);
    SetEnabled(sbtConfirmar, pendente);
    SetEnabled(sbtCancelar, pendente);
    SetEnabled(sbtProcurar, !sbtCancelar->isEnabled());
    SetEnabled(sbtVerificar, !sbtCancelar->isEnabled());
    SetEnabled(sbtFiltro, sbtProcurar->isEnabled());
    if (bancada_) bancada_->Habilita();
    AtualizaDica();
}

void TfrmContRateio::AtualizaDica() {
    // The main window's hint says what to do next here, naming only what is enabled.
    QMainWindow* main = Application().MainForm();
    auto* dica = main ? main->findChild<QLabel*>(QStringLiteral("lblDica")) : nullptr;
    if (!dica) return;
    auto atalho = [](const QAction* a) {
        const QString k = a->shortcut().toString(QKeySequence::NativeText);
        return k.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(k);
    };
    QString texto;
    if (panFiltroFocus->FocusInside() || !cdsCntPagar->Active()) {
        texto = QStringLiteral(
            "Digite a empresa e tecle Tab para escolher as contas a pagar no "
            "filtro.");
    } else if (pgcPadrao->ActivePage() == tshFolhaDados) {
        texto = cdsCntPagar->IsEmpty()
                    ? QStringLiteral("Nenhuma conta a pagar atende ao filtro.")
                    : QStringLiteral(
                          "Escolha uma conta na lista (setas ou clique) e abra a folha "
                          "Formulário para ver e fazer o rateio.");
        if (sbtFiltro->isEnabled()) texto += QStringLiteral(" Filtrar escolhe outras contas.");
    } else if (sbtConfirmar->isEnabled()) {
        texto = QStringLiteral(
                    "Alterações do rateio ainda não gravadas: Confirmar%1 grava, "
                    "Cancelar%2 descarta.")
                    .arg(atalho(mnuConfirmar), atalho(mnuCancelar));
    } else if (sbtAlterar->isEnabled() || sbtIncluir->isEnabled()) {
        texto = sbtIncluir->isEnabled()
                    ? QStringLiteral("Incluir%1 começa o rateio desta conta por clientes.")
                          .arg(atalho(mnuIncluir))
                    : QStringLiteral(
                          "Alterar%1 ou um clique no valor de um cliente muda o "
                          "rateio desta conta.")
                          .arg(atalho(mnuAlterar));
    } else if (cdsCntPagar->IsEmpty() ||
               cdsCntPagar->FieldByName(QStringLiteral("IDSTATPAG")).AsString() != u"A") {
        texto = QStringLiteral("Esta conta não está em aberto: o rateio só pode ser consultado.");
    } else {
        texto = QStringLiteral(
            "Esta conta não tem rateio por centro de custo para dividir entre "
            "clientes.");
    }
    dica->setText(texto);
}

void TfrmContRateio::dtsPadraoStateChange(QObject*) {
    Habilita();
    const int col = IndiceCol(dbgDetaRat, QStringLiteral("NRINSJURCLIE"));
    // Without that column in the grid there is no button to switch.
    if (col < 0) return;
    // The ellipsis appears only while a client line is being edited and goes when editing ends.
    dbgDetaRat->Column(col).SetButtonStyle(Editing(cdsRateioCli) ? TColumnButtonStyle::Ellipsis
                                                                 : TColumnButtonStyle::None);
}

// ---------------------------------------------------------------------------------------
// display texts

void TfrmContRateio::cdsCntPagarIDSTATPAGGetText(TField& sender, QString& text, bool) {
    // With no row there is no status to translate. Further down, a code other than B, A or P shows
    // as blank, not as the raw letter.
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
    // The mask depends on the person type in the same row, so this field must stay in the data set
    // even if no column shows it. Only the displayed text is formatted; the stored number is
    // unchanged.
    const QString tipo = cdsCntPagar->FieldByName(QStringLiteral("IDTPIJURFORN")).AsString();
    text = FormatMaskText(PictPess(tipo), sender.AsString());
}

void TfrmContRateio::cdsCntPagarIDSTATUSGetText(TField& sender, QString& text, bool) {
    if (sender.IsNull()) {
        text.clear();
        return;
    }
    // The stored value is itself the message key, unlike IDSTATPAG, whose letters are mapped one
    // by one. A new status therefore needs a message under its own value; null has no key and
    // shows blank.
    text = msgPadrao->Msg(sender.AsString());
}
