/*
 * Runs the payables filter: it shows the last accepted criteria, checks what the clerk typed, asks
 * the server for the matching list and loads it into the control screen's grid. Filtro_ holds the
 * accepted criteria; FormActivate copies it into the controls and sbtConfirmaClick writes it back
 * only after the list has loaded. The strings such as stFornecedor hold the codes of each list
 * criterion and are what goes to the server, while choosing a radio button empties them. Checks
 * report by exception, so the first failure ends the confirmation.
 */
#include "filter/TfrmFiltroLancContPagar.h"

#include <QApplication>
#include <QVBoxLayout>
#include <cmath>

#include "contract/ContaPagarArgs.h"
#include "contract/MethodArgs.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Centavos.h"
#include "core/Context.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "widgets/Dispatch.h"
#include "widgets/HostApp.h"
#include "widgets/PesquisaLista.h"
#include "widgets/Progresso.h"

namespace {

// Gives the control screen, whose grid and server connection the confirmation and the clearing
// work with. The null test has no return of its own: it relies on MensErro with true throwing, so
// that the dereference is reached only with a screen open.
TfrmContRateio& ControlScreen() {
    if (!frmContRateio)
        MensErro(QStringLiteral("A tela de controle de rateio não está aberta."), true);
    return *frmContRateio;
}

}  // namespace

// ---------------------------------------------------------------- creation, activation, close

void TfrmFiltroLancContPagar::FormCreate(QObject* sender) {
    TfrmFiltroPadrao::FormCreate(sender);
    // Seven is also the width that Ajusta aligns to, because the exit handlers and the checks pass
    // it maxLength(). A change here changes the alignment of the numbers compared and sent.
    medNrDocuIni->setMaxLength(7);
    medNrDocuFin->setMaxLength(7);

    // Starting criteria, shown by FormActivate until a confirmation stores others. The indices
    // follow the order of the items in the form: idTipo 0 is "Real", idStatus 3 is "Todas" and
    // idStatLibNF 2 is "Ambos".
    TFILTRO& f = Filtro_;
    f.Fornecedor = {};
    f.Documento = {};
    f.dtEmissaoIni = f.dtEmissaoFin = 0;
    f.dtEntradaIni = f.dtEntradaFin = 0;
    f.FiliOrig = {};
    f.FiliLanc = {};
    f.vrDocuIni = f.vrDocuFin = 0;
    f.idTipo = 0;
    // Both ends start filled, as the due-date range may not be blank: Vd_DtVencIni and
    // Vd_DtVencFin refuse an empty end.
    f.dtVencIni = Now();
    f.dtVencFin = Now();
    f.TipoConta = {};
    f.vrOriginalIni = f.vrOriginalFin = 0;
    f.vrLiquidoIni = f.vrLiquidoFin = 0;
    f.idStatus = 3;
    f.OperLanc = {};
    f.idStatLibNF = 2;
}

// Puts Filtro_ back into the controls, so criteria typed but not confirmed are gone once it has
// run. The hidden launch in CriaFiltroLancContPagar calls this first and then overwrites supplier,
// document and due date, which leaves the other criteria as last confirmed.
void TfrmFiltroLancContPagar::FormActivate(QObject*) {
    const TFILTRO& f = Filtro_;
    repaint();

    (f.Fornecedor.boTodos ? rbtTodosForn : rbtListaForn)->setChecked(true);
    // Must follow the radio button: choosing one runs RadioRule, which empties this string, so the
    // reverse order would lose the stored list. The same pairing holds for the branches, the
    // account type and the operator below.
    stFornecedor = f.Fornecedor.stLista;

    medNrDocuIni->setText(f.Documento.nrDocuIni);
    medNrDocuFin->setText(f.Documento.nrDocuFin);

    depDtEmissaoIni->Clear();
    depDtEmissaoFin->Clear();
    depDtEmissaoIni->SetDate(f.dtEmissaoIni);
    depDtEmissaoFin->SetDate(f.dtEmissaoFin);

    depDtEntradaIni->Clear();
    depDtEntradaFin->Clear();
    depDtEntradaIni->SetDate(f.dtEntradaIni);
    depDtEntradaFin->SetDate(f.dtEntradaFin);

    (f.FiliOrig.boTodos ? rbtTodasFiliOrig : rbtListaFiliOrig)->setChecked(true);
    stFiliOrig = f.FiliOrig.stLista;

    (f.FiliLanc.boTodos ? rbtTodasFiliLanc : rbtListaFiliLanc)->setChecked(true);
    stFiliLanc = f.FiliLanc.stLista;

    nedVrDocuIni->SetNumber(f.vrDocuIni);
    nedVrDocuFin->SetNumber(f.vrDocuFin);

    rgpTipo->SetItemIndex(f.idTipo);
    rgpStatLibNF->SetItemIndex(f.idStatLibNF);

    depVencIni->Clear();
    depVencFin->Clear();
    depVencIni->SetDate(f.dtVencIni);
    depVencFin->SetDate(f.dtVencFin);

    (f.TipoConta.boTodos ? rbtTodosTipoCont : rbtTipoContLista)->setChecked(true);
    stTpConta = f.TipoConta.stLista;

    nedVrOriginalIni->SetNumber(f.vrOriginalIni);
    nedVrOriginalFin->SetNumber(f.vrOriginalFin);
    nedVrLiquidoIni->SetNumber(f.vrLiquidoIni);
    nedVrLiquidoFin->SetNumber(f.vrLiquidoFin);

    cbbStatus->setCurrentIndex(f.idStatus);

    (f.OperLanc.boTodos ? rbtTodosOperLanc : rbtListaOperLanc)->setChecked(true);
    stOperLanc = f.OperLanc.stLista;

    // depVencIni lies on this page, so the page comes to the front before the focus is given.
    pgcPadrao->SetActivePage(tshDadosRecber);
    // the keys go to the page in front, not to a control of the other page or its tab bar
    depVencIni->setFocus(Qt::OtherFocusReason);
}

void TfrmFiltroLancContPagar::FormClose(QObject* sender, TCloseAction& action) {
    // Hiding keeps the object and its Filtro_ alive, so the next launch reuses this dialog with
    // its last criteria; CriaFiltroLancContPagar creates one only while the global pointer is
    // null.
    action = TCloseAction::Hide;
    // Picker reopens its query at each click and sbtLimpaClick loads the parameters again, so
    // neither relies on these staying open between two uses of the dialog.
    cdsGeralPag->Close();
    qryFornecedor->Close();
    qryFilial->Close();
    qryTipoCtPagar->Close();
}

// ---------------------------------------------------------------- range criteria

template <typename F>
void TfrmFiltroLancContPagar::Guarded(TTabSheet* page, QWidget* focus, F&& check) {
    // Runs one check and, if it throws, shows where the problem is before passing the same
    // exception on. The rethrow matters: it ends sbtConfirmaClick before anything is sent, and the
    // callers rely on that instead of on a return value.
    try {
        check();
    } catch (...) {
        // The page comes first because the control may sit on the one behind: an emission date
        // that fails while "Conta a Pagar" is showing needs "Documento" raised before the clerk
        // can see and correct it.
        pgcPadrao->SetActivePage(page);
        focus->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

// Leaving a date edit checks just that date. The range rules wait for the confirmation, since the
// clerk may not have reached the other end yet.
void TfrmFiltroLancContPagar::depDtEmissaoIniExit(QObject*) {
    Vd_DtEmissaoIni(false);
}
void TfrmFiltroLancContPagar::depDtEmissaoFinExit(QObject*) {
    Vd_DtEmissaoFin(false);
}
void TfrmFiltroLancContPagar::depDtEntradaIniExit(QObject*) {
    Vd_DtEntradaIni(false);
}
void TfrmFiltroLancContPagar::depDtEntradaFinExit(QObject*) {
    Vd_DtEntradaFin(false);
}
void TfrmFiltroLancContPagar::depVencIniExit(QObject*) {
    Vd_DtVencIni(false);
}
void TfrmFiltroLancContPagar::depVencFinExit(QObject*) {
    Vd_DtVencFin(false);
}

// Aligns the number and offers it as the final one too, so typing 123 here and moving on asks for
// that single document. A final number already given is kept.
void TfrmFiltroLancContPagar::medNrDocuIniExit(QObject*) {
    medNrDocuIni->setText(Ajusta(medNrDocuIni->text(), medNrDocuIni->maxLength()));
    if (EmptyString(medNrDocuFin->text())) medNrDocuFin->setText(medNrDocuIni->text());
}

void TfrmFiltroLancContPagar::medNrDocuFinExit(QObject*) {
    medNrDocuFin->setText(Ajusta(medNrDocuFin->text(), medNrDocuFin->maxLength()));
}

// Decides on one key before it reaches the edit; a null QChar means that the key is refused.
// MaxNumber gets the present text, the key and the span it replaces, with limits of ten digits and
// two decimals.
void TfrmFiltroLancContPagar::KeyFilter(TNumberEdit* edit, QChar& key) {
    if (key == u'-') key = QChar();  // values are never negative
    // The span that the key replaces: the selection, or nothing at the cursor position. Without
    // it, typing over a selected digit of a full 1234567890 would count as an eleventh digit.
    const int selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int selLen = edit->hasSelectedText() ? static_cast<int>(edit->selectedText().size()) : 0;
    if (!MaxNumber(edit->text(), 10, 2, QString(key), selStart, selLen)) key = QChar();
}

void TfrmFiltroLancContPagar::nedVrDocuIniKeyPress(QObject*, QChar& key) {
    KeyFilter(nedVrDocuIni, key);
}
void TfrmFiltroLancContPagar::nedVrDocuFinKeyPress(QObject*, QChar& key) {
    KeyFilter(nedVrDocuFin, key);
}
void TfrmFiltroLancContPagar::nedVrOriginalIniKeyPress(QObject*, QChar& key) {
    KeyFilter(nedVrOriginalIni, key);
}
void TfrmFiltroLancContPagar::nedVrOriginalFinKeyPress(QObject*, QChar& key) {
    KeyFilter(nedVrOriginalFin, key);
}
void TfrmFiltroLancContPagar::nedVrLiquidoIniKeyPress(QObject*, QChar& key) {
    KeyFilter(nedVrLiquidoIni, key);
}
void TfrmFiltroLancContPagar::nedVrLiquidoFinKeyPress(QObject*, QChar& key) {
    KeyFilter(nedVrLiquidoFin, key);
}

// The rule of the six date validators. Check-only mode checks the date typed in `own` alone.
// Full mode asks for `own` when the range is required or its other end is given; from the
// initial end (`menorKey` given, `other` the final edit) the final date may not be earlier.
void TfrmFiltroLancContPagar::DateRange(bool full, TTabSheet* page, TDateEditPlus* own,
                                        TDateEditPlus* other, bool required, const char* infKey,
                                        const char* menorKey) {
    // Example with the emission dates: if only the initial one is given, the call for the initial
    // end passes, as its partner is empty, and the call for the final end finds its own edit empty
    // and reports it. With both blank neither call objects, unless the range is required.
    Guarded(page, own, [&] {
        // Full mode does not come through here, so sbtConfirmaClick calls CheckValidDate itself
        // before it asks for the range rules.
        if (!full) return own->CheckValidDate();
        const bool ownEmpty = EmptyString(own->text());
        const bool otherEmpty = EmptyString(other->text());
        if (ownEmpty && (required || !otherEmpty)) MensErro(Msg(infKey), true);
        // Equal dates pass and give a range of one day. Only the initial end brings a menorKey, so
        // a reversed range is reported once, with the focus on the initial edit.
        if (menorKey && !ownEmpty && !otherEmpty && other->GetDate() < own->GetDate())
            MensErro(Msg(menorKey), true);
    });
}

void TfrmFiltroLancContPagar::Vd_DtEmissaoIni(bool full) {
    DateRange(full, tshDocumento, depDtEmissaoIni, depDtEmissaoFin, false, "DtEmissaoIni_inf",
              "DtEmissaoIni_menor");
}
void TfrmFiltroLancContPagar::Vd_DtEmissaoFin(bool full) {
    DateRange(full, tshDocumento, depDtEmissaoFin, depDtEmissaoIni, false, "DtEmissaoFin_inf");
}
void TfrmFiltroLancContPagar::Vd_DtEntradaIni(bool full) {
    DateRange(full, tshDocumento, depDtEntradaIni, depDtEntradaFin, false, "DtEntradaIni_inf",
              "DtEntradaIni_menor");
}
void TfrmFiltroLancContPagar::Vd_DtEntradaFin(bool full) {
    DateRange(full, tshDocumento, depDtEntradaFin, depDtEntradaIni, false, "DtEntradaFin_inf");
}
// The due-date range is required.
void TfrmFiltroLancContPagar::Vd_DtVencIni(bool full) {
    DateRange(full, tshDadosRecber, depVencIni, depVencFin, true, "VencIni_inf", "VencIni_menor");
}
void TfrmFiltroLancContPagar::Vd_DtVencFin(bool full) {
    DateRange(full, tshDadosRecber, depVencFin, depVencIni, true, "VencFin_inf");
}

// Document numbers right-aligned to the same width compare in numeric order.
static bool Maior(const QString& a, const QString& b) {
    // Text order works on aligned numbers only: unaligned, 9 would rank above 10, because the
    // character 9 comes after 1. Both sides must therefore have gone through Ajusta with the same
    // width.
    return a.toUtf8() > b.toUtf8();
}

// A final number without an initial one is an error, whereas an initial one alone is completed
// later by Vd_NrDocuFin. Whether the range is reversed is judged here and not there, once both
// numbers are given.
void TfrmFiltroLancContPagar::Vd_NrDocuIni() {
    Guarded(tshDocumento, medNrDocuIni, [&] {
        if (EmptyString(medNrDocuIni->text()) && !EmptyString(medNrDocuFin->text()))
            MensErro(Msg("NrNotaFiscIni_inf"), true);
        if (!EmptyString(medNrDocuIni->text())) {
            // Aligned again because the exit handlers may not have run: the hidden launch writes
            // the numbers with setText and goes straight to the confirmation.
            medNrDocuIni->setText(Ajusta(medNrDocuIni->text(), medNrDocuIni->maxLength()));
            if (!EmptyString(medNrDocuFin->text())) {
                medNrDocuFin->setText(Ajusta(medNrDocuFin->text(), medNrDocuFin->maxLength()));
                if (Maior(medNrDocuIni->text(), medNrDocuFin->text()))
                    MensErro(Msg("NrNotaFisc_menor"), true);
            }
        }
    });
}

// Fills an empty final number with the initial one, so that 123 alone means the single document
// 123. It runs after Vd_NrDocuIni, which by then has aligned the initial number and rejected a
// final number standing alone.
void TfrmFiltroLancContPagar::Vd_NrDocuFin() {
    Guarded(tshDocumento, medNrDocuFin, [&] {
        if (EmptyString(medNrDocuFin->text()) && !EmptyString(medNrDocuIni->text()))
            medNrDocuFin->setText(medNrDocuIni->text());
        if (!EmptyString(medNrDocuFin->text()))
            medNrDocuFin->setText(Ajusta(medNrDocuFin->text(), medNrDocuFin->maxLength()));
    });
}

// Checks the two amounts one by one, then the range. Text and limit come first, each with the
// focus on its own edit, because the comparison at the end relies on GetNumber for both.
void TfrmFiltroLancContPagar::ValueRange(TNumberEdit* ini, TNumberEdit* fin, TTabSheet* page,
                                         const QString& text) {
    // a text that is no amount ("1.5") would filter on 0 unseen
    for (TNumberEdit* e : {ini, fin})
        Guarded(page, e, [&] {
            if (!e->HasValidText())
                MensErro(QStringLiteral("\"%1\" não é um valor válido: o ponto separa os milhares "
                                        "e a vírgula, os centavos (1.000,50).")
                             .arg(e->text().trimmed()),
                         true);
            // a pasted amount escapes the key filter's ten digits
            if (!DentroDoLimite(e->GetNumber()))
                MensErro(QStringLiteral("O valor \"%1\" passa do limite de %2.")
                             .arg(e->text().trimmed(), TextoCentavos(kMaxCentavos)),
                         true);
        });
    // An empty amount counts as 0, which shows at the upper end: 100,00 to blank becomes 100 to 0
    // and is refused, while blank to 50,00 becomes 0 to 50 and passes. Both blank give 0 to 0 and
    // pass.
    Guarded(page, ini, [&] {
        if (EmptyString(ini->text())) ini->setText(QStringLiteral("0"));
        if (EmptyString(fin->text())) fin->setText(QStringLiteral("0"));
        if (fin->GetNumber() < ini->GetNumber()) MensErro(text, true);
    });
}

void TfrmFiltroLancContPagar::Vd_VrDocuIni() {
    ValueRange(nedVrDocuIni, nedVrDocuFin, tshDocumento, Msg("VrDocuIni_menor"));
}
void TfrmFiltroLancContPagar::Vd_VrOriginalIni() {
    ValueRange(nedVrOriginalIni, nedVrOriginalFin, tshDadosRecber, Msg("VrOrigIni_menor"));
}
void TfrmFiltroLancContPagar::Vd_VrLiquidoIni() {
    ValueRange(nedVrLiquidoIni, nedVrLiquidoFin, tshDadosRecber, Msg("VrLiquIni_menor"));
}

// ---------------------------------------------------------------- list criteria

void TfrmFiltroLancContPagar::RadioRule(QRadioButton* lista, TBtnPesquisa* picker,
                                        QString& stLista) {
    picker->setEnabled(lista->isChecked());
    stLista.clear();
}

void TfrmFiltroLancContPagar::rbtListaFornClick(QObject*) {
    RadioRule(rbtListaForn, btnListForn, stFornecedor);
}
void TfrmFiltroLancContPagar::rbtListaFiliOrigClick(QObject*) {
    RadioRule(rbtListaFiliOrig, btnFiliOrig, stFiliOrig);
}
void TfrmFiltroLancContPagar::rbtListaFiliLancClick(QObject*) {
    RadioRule(rbtListaFiliLanc, btnFiliLanc, stFiliLanc);
}
void TfrmFiltroLancContPagar::rbtTipoContListaClick(QObject*) {
    RadioRule(rbtTipoContLista, btnTpConta, stTpConta);
}
void TfrmFiltroLancContPagar::rbtTodosOperLancClick(QObject*) {
    RadioRule(rbtListaOperLanc, btpOperLanc, stOperLanc);
}

void TfrmFiltroLancContPagar::Picker(TADOIBQuery* query, TDataSource* source, TTabSheet* page,
                                     QRadioButton* todos, const QString& emptyKey,
                                     const QString& keyField, const QString& titleKey,
                                     QString& lista) {
    // Closing before opening makes the query read its records anew at each click, so a supplier or
    // branch added since the last search is found.
    query->Close();
    query->Open();
    if (query->IsEmpty()) {
        pgcPadrao->SetActivePage(page);
        todos->setFocus(Qt::OtherFocusReason);
        MensErro(msgPadrao.Msg(emptyKey), true);
    }
    // The selection ends up in lista, a reference to one of the dialog's own strings, and from
    // there it goes to the server at confirmation.
    PesquisaLista(source, keyField, msgPadrao.Msg(titleKey), false, lista);
}

void TfrmFiltroLancContPagar::btnListFornClick(QObject*) {
    Picker(qryFornecedor, dtsFornecedor, tshDocumento, rbtTodosForn, QStringLiteral("Fornec_Cad"),
           QStringLiteral("CDFORNECED"), QStringLiteral("Fornecedor"), stFornecedor);
}
void TfrmFiltroLancContPagar::btnFiliOrigClick(QObject*) {
    Picker(qryFilial, dtsFilial, tshDocumento, rbtTodasFiliOrig, QStringLiteral("Fili_Cad"),
           QStringLiteral("CDFILIAL"), QStringLiteral("Filial_origem"), stFiliOrig);
}
void TfrmFiltroLancContPagar::btnFiliLancClick(QObject*) {
    Picker(qryFilial, dtsFilial, tshDocumento, rbtTodasFiliLanc, QStringLiteral("Fili_Cad"),
           QStringLiteral("CDFILIAL"), QStringLiteral("Filial_Lanc"), stFiliLanc);
}
void TfrmFiltroLancContPagar::btnTpContaClick(QObject*) {
    Picker(qryTipoCtPagar, dtsTipoCtPagar, tshDadosRecber, rbtTodosTipoCont,
           QStringLiteral("TipoCt_Cad"), QStringLiteral("CDTPCTPAGAR"),
           QStringLiteral("Tipo_Conta"), stTpConta);
}
void TfrmFiltroLancContPagar::btpOperLancClick(QObject*) {
    Picker(qryOperLanc, dtsOperLanc, tshDadosRecber, rbtTodosOperLanc, QStringLiteral("OperNCad"),
           QStringLiteral("CDOPERADOR"), QStringLiteral("OperadorLanc"), stOperLanc);
}

void TfrmFiltroLancContPagar::qryFornecedorNRINSJURFORNGetText(TField& sender, QString& text,
                                                               bool) {
    // PictPess picks the mask from the IDTPIJURFORN of the record the field belongs to, so two
    // suppliers in one list can show different masks. The supplier query must keep that field.
    TDataSet* ds = sender.DataSet();
    text = FormatMaskText(PictPess(ds->FieldByName(QStringLiteral("IDTPIJURFORN")).AsString()),
                          sender.AsString());
}

void TfrmFiltroLancContPagar::ListaRequerida(QRadioButton* lista, const QString& stLista,
                                             TTabSheet* page, const QString& text) {
    Guarded(page, lista, [&] {
        if (lista->isChecked() && EmptyString(stLista)) MensErro(text, true);
    });
}

void TfrmFiltroLancContPagar::Vd_Fornecedor() {
    ListaRequerida(rbtListaForn, stFornecedor, tshDocumento, Msg("Forn_inf"));
}
void TfrmFiltroLancContPagar::Vd_FiliOrig() {
    ListaRequerida(rbtListaFiliOrig, stFiliOrig, tshDocumento, Msg("FiliOrig_inf"));
}
void TfrmFiltroLancContPagar::Vd_FiliLanc() {
    ListaRequerida(rbtListaFiliLanc, stFiliLanc, tshDocumento, Msg("FiliLanc_inf"));
}
void TfrmFiltroLancContPagar::Vd_TipoCont() {
    ListaRequerida(rbtTipoContLista, stTpConta, tshDadosRecber, Msg("TipoConta_inf"));
}
void TfrmFiltroLancContPagar::Vd_OperadorLan() {
    ListaRequerida(rbtListaOperLanc, stOperLanc, tshDadosRecber, Msg("OperLanc_Inf"));
}

// ---------------------------------------------------------------- confirmation

void TfrmFiltroLancContPagar::sbtConfirmaClick(QObject*) {
    // Format checks come before the range rules, which compare GetDate without looking at the
    // text. The sequence also decides which problem the clerk sees first, since the first
    // exception ends it.
    depVencIni->CheckValidDate();
    depVencFin->CheckValidDate();
    Vd_DtVencIni(true);
    Vd_DtVencFin(true);
    Vd_TipoCont();
    Vd_VrOriginalIni();
    Vd_VrLiquidoIni();
    Vd_Fornecedor();
    Vd_NrDocuIni();
    Vd_NrDocuFin();
    depDtEmissaoIni->CheckValidDate();
    depDtEmissaoFin->CheckValidDate();
    Vd_DtEmissaoIni(true);
    Vd_DtEmissaoFin(true);
    depDtEntradaIni->CheckValidDate();
    depDtEntradaFin->CheckValidDate();
    Vd_DtEntradaIni(true);
    Vd_DtEntradaFin(true);
    Vd_FiliOrig();
    Vd_FiliLanc();
    Vd_VrDocuIni();
    Vd_OperadorLan();

    // Looked up once the criteria have passed. Without an open control screen this throws, and the
    // dialog stays as typed.
    TfrmContRateio& control = ControlScreen();
    {
        // on top of this dialog, with the rows received and Cancelar, once it takes a while
        TProgresso progresso(this, *control.NetControlCentCust,
                             QStringLiteral("Lendo as contas a pagar..."));
        namespace A = ContaPagarArg;
        // Sized up front and filled by named position, so the write-back after the call finds each
        // list under the same index.
        QVariantList args(A::Count);
        args[A::Company] = stEmpresa;
        // The strings go out whatever the radio buttons say, and an empty one means no
        // restriction. This is how the hidden launch restricts the supplier without touching the
        // buttons.
        args[A::Suppliers] = stFornecedor;
        args[A::DocIni] = medNrDocuIni->text();
        args[A::DocFin] = medNrDocuFin->text();
        args[A::EmissionIni] = depDtEmissaoIni->GetDate();
        args[A::EmissionFin] = depDtEmissaoFin->GetDate();
        args[A::EntryIni] = depDtEntradaIni->GetDate();
        args[A::EntryFin] = depDtEntradaFin->GetDate();
        args[A::OriginBranches] = stFiliOrig;
        args[A::PostingBranches] = stFiliLanc;
        args[A::DocValueIni] = nedVrDocuIni->GetNumber();
        args[A::DocValueFin] = nedVrDocuFin->GetNumber();
        // Option indices travel as text: "Previsto" goes out as "1" and "Ambos" as "2".
        args[A::Kind] = QString::number(rgpTipo->ItemIndex());
        args[A::DueIni] = depVencIni->GetDate();
        args[A::DueFin] = depVencFin->GetDate();
        args[A::PayStatus] = QString::number(cbbStatus->currentIndex());
        args[A::AccountTypes] = stTpConta;
        args[A::OrigValueIni] = nedVrOriginalIni->GetNumber();
        args[A::OrigValueFin] = nedVrOriginalFin->GetNumber();
        args[A::NetValueIni] = nedVrLiquidoIni->GetNumber();
        args[A::NetValueFin] = nedVrLiquidoFin->GetNumber();
        args[A::Release] = QString::number(rgpStatLibNF->ItemIndex());
        args[A::Operators] = stOperLanc;
        // The list in parts, each in the grid as it comes (behind this dialog and the
        // progress); Cancelar, or a failure midway, puts the previous list back.
        TClientDataSet& list = *control.cdsCntPagar;
        // True once the first part has replaced the list in the grid. It decides whether the next
        // part replaces or appends, whether a failure has rows to restore, and whether the final
        // packet is appended or set.
        bool shown = false;
        progresso.SetList(
            [&](QVariant part) {
                if (!shown) {
                    // The previous rows are kept beside the new ones until DropKept or RestoreKept
                    // settles which list stays.
                    list.SetDataKeepingRows(std::move(part));
                    shown = true;
                    // the first rows in sight: this dialog steps aside, and the clerk may scroll
                    // them while the rest comes
                    if (control.dbgPadrao->isVisible()) {
                        SetAside(true);
                        progresso.FreeScreen();
                    }
                } else {
                    list.AppendData(part);
                }
                // Reports the total so far, counted after the part has been added, not the size of
                // the part alone.
                progresso.Received(list.RecordCount());
            },
            control.dbgPadrao);
        // The way back shared by the two try blocks below. Rows are kept only if a part arrived; a
        // failure before that has left the old list untouched, so there is nothing to restore.
        const auto giveUp = [&] {
            if (shown) list.RestoreKept();
            SetAside(false);  // back with the criteria as typed
        };
        QVariant answer;
        try {
            // Cancelar has to leave this call as an exception too, as the catch is the one path to
            // giveUp at this stage.
            answer = control.NetControlCentCust->AppServer().CallWatched(
                QStringLiteral("GetContaPagar"), args, progresso);
        } catch (...) {
            giveUp();
            throw;
        }
        // the list strings are in-out arguments
        const std::pair<int, QString*> byRef[] = {{A::Suppliers, &stFornecedor},
                                                  {A::OriginBranches, &stFiliOrig},
                                                  {A::PostingBranches, &stFiliLanc},
                                                  {A::AccountTypes, &stTpConta},
                                                  {A::Operators, &stOperLanc}};
        // Size and type are tested first, so an entry that is absent or not a string leaves the
        // clerk's list as it was.
        for (const auto& [i, target] : byRef)
            if (i < args.size() && args.at(i).typeId() == QMetaType::QString)
                *target = args.at(i).toString();
        // A try block of its own: the answer can still be refused, or fail to load, after the call
        // itself has succeeded, and the previous list must come back then as well.
        try {
            // the packet handed on alone: a long list gives its memory back as it loads
            QVariant packet = CheckResultServ(answer, true, 0);
            answer = QVariant();
            // After parts, the answer is added to the rows already shown and the kept list can go.
            // If no part came, the answer is loaded as the whole list.
            if (shown) {
                list.AppendData(packet);
                list.DropKept();
            } else {
                list.SetData(std::move(packet));
            }
        } catch (...) {
            giveUp();
            throw;
        }
    }

    // Reached only with the new list loaded. After a failure or Cancelar the earlier criteria stay
    // stored, and FormActivate would show those again.
    TFILTRO& f = Filtro_;
    f.Fornecedor.boTodos = rbtTodosForn->isChecked();
    f.Fornecedor.stLista = stFornecedor;
    f.Documento.nrDocuIni = medNrDocuIni->text();
    f.Documento.nrDocuFin = medNrDocuFin->text();
    f.dtEmissaoIni = depDtEmissaoIni->GetDate();
    f.dtEmissaoFin = depDtEmissaoFin->GetDate();
    f.dtEntradaIni = depDtEntradaIni->GetDate();
    f.dtEntradaFin = depDtEntradaFin->GetDate();
    f.FiliOrig.boTodos = rbtTodasFiliOrig->isChecked();
    f.FiliOrig.stLista = stFiliOrig;
    f.FiliLanc.boTodos = rbtTodasFiliLanc->isChecked();
    f.FiliLanc.stLista = stFiliLanc;
    f.vrDocuIni = nedVrDocuIni->GetNumber();
    f.vrDocuFin = nedVrDocuFin->GetNumber();
    f.idTipo = rgpTipo->ItemIndex();
    f.idStatLibNF = rgpStatLibNF->ItemIndex();
    f.dtVencIni = depVencIni->GetDate();
    f.dtVencFin = depVencFin->GetDate();
    f.TipoConta.boTodos = rbtTodosTipoCont->isChecked();
    f.TipoConta.stLista = stTpConta;
    f.vrOriginalIni = nedVrOriginalIni->GetNumber();
    f.vrOriginalFin = nedVrOriginalFin->GetNumber();
    f.vrLiquidoIni = nedVrLiquidoIni->GetNumber();
    f.vrLiquidoFin = nedVrLiquidoFin->GetNumber();
    f.idStatus = cbbStatus->currentIndex();
    f.OperLanc.boTodos = rbtTodosOperLanc->isChecked();
    f.OperLanc.stLista = stOperLanc;

    Close();
}

// ---------------------------------------------------------------- clearing and options

void TfrmFiltroLancContPagar::sbtLimpaClick(QObject*) {
    // The server is asked before any control changes, so a failed call or refused answer leaves
    // the typed criteria alone. Filtro_ is not touched here: the clearing takes hold only when
    // confirmed.
    TfrmContRateio& control = ControlScreen();
    const QVariant answer = control.NetControlCentCust->AppServer().Call(
        QStringLiteral("GetGeralPag"), GetGeralPagArg::Make(FiliProc()));
    cdsGeralPag->SetData(CheckResultServ(answer, true, 0));

    rbtTodosForn->setChecked(true);
    rbtListaForn->setChecked(false);
    stFornecedor.clear();

    medNrDocuIni->setText(QString());
    medNrDocuFin->setText(QString());

    depDtEmissaoIni->Clear();
    depDtEmissaoFin->Clear();
    depDtEmissaoIni->SetDate(0);
    depDtEmissaoFin->SetDate(0);

    depDtEntradaIni->Clear();
    depDtEntradaFin->Clear();
    depDtEntradaIni->SetDate(0);
    depDtEntradaFin->SetDate(0);

    rbtTodasFiliOrig->setChecked(true);
    rbtListaFiliOrig->setChecked(false);
    stFiliOrig.clear();

    rbtTodasFiliLanc->setChecked(true);
    rbtListaFiliLanc->setChecked(false);
    stFiliLanc.clear();

    nedVrDocuIni->SetNumber(0);
    nedVrDocuFin->SetNumber(0);

    // Back to "Real" and "Liberado" and, in the combo box, to "Todas".
    rgpTipo->SetItemIndex(0);
    rgpStatLibNF->SetItemIndex(0);
    cbbStatus->setCurrentIndex(3);

    // whole days; a parameter without value counts as 0
    auto dias = [this](const char* name) -> double {
        if (!cdsGeralPag->Active() || cdsGeralPag->IsEmpty()) return 0;
        return std::trunc(cdsGeralPag->FieldByName(QString::fromLatin1(name)).AsFloat());
    };
    depVencIni->Clear();
    depVencFin->Clear();
    // With QTDIAANTLANP at 5 and QTDIAAPOLANP at 30, clearing on 10 June gives 5 June to 10 July.
    // Without parameters both ends are today.
    depVencIni->SetDate(Today() - dias("QTDIAANTLANP"));
    depVencFin->SetDate(Today() + dias("QTDIAAPOLANP"));

    rbtTodosTipoCont->setChecked(true);
    rbtTipoContLista->setChecked(false);
    stTpConta.clear();

    nedVrOriginalIni->SetNumber(0);
    nedVrOriginalFin->SetNumber(0);
    nedVrLiquidoIni->SetNumber(0);
    nedVrLiquidoFin->SetNumber(0);

    rbtTodosOperLanc->setChecked(true);
    rbtListaOperLanc->setChecked(false);
    stOperLanc.clear();
}

void TfrmFiltroLancContPagar::mnuDesfazerClick(QObject*) {
    sbtLimpaClick(sbtLimpa);
}

// Each list criterion travels in the saved options as its list string and, beside it, the
// choice of its "Lista" button (an entry named after the button, "S" when chosen), so that a
// loaded option shows the buttons that match what it restricts.
std::vector<TfrmFiltroLancContPagar::TOpcaoLista> TfrmFiltroLancContPagar::OpcoesDeLista() {
    // The entries point at the dialog's own buttons and strings, so the loops that save and load
    // act on them directly. A list criterion without an entry here is neither saved nor loaded by
    // those loops.
    return {{QStringLiteral("stFornecedor"), rbtTodosForn, rbtListaForn, &stFornecedor},
            {QStringLiteral("stFiliOrig"), rbtTodasFiliOrig, rbtListaFiliOrig, &stFiliOrig},
            {QStringLiteral("stFiliLanc"), rbtTodasFiliLanc, rbtListaFiliLanc, &stFiliLanc},
            {QStringLiteral("stTpConta"), rbtTodosTipoCont, rbtTipoContLista, &stTpConta},
            {QStringLiteral("stOperLanc"), rbtTodosOperLanc, rbtListaOperLanc, &stOperLanc}};
}

void TfrmFiltroLancContPagar::btfSaveOpcClick(QObject* sender) {
    for (const TOpcaoLista& o : OpcoesDeLista()) {
        SetOpcaoValor(o.chave, *o.lista);
        SetOpcaoValor(o.rbtLista->objectName(),
                      o.rbtLista->isChecked() ? QStringLiteral("S") : QString());
    }
    TfrmFiltroPadrao::btfSaveOpcClick(sender);
}

void TfrmFiltroLancContPagar::btfLoadOpcClick(QObject* sender) {
    // The base comes first, the reverse of saving: OpcaoValor is read for the loaded values
    // afterwards.
    TfrmFiltroPadrao::btfLoadOpcClick(sender);
    for (const TOpcaoLista& o : OpcoesDeLista()) {
        const QString lista = OpcaoValor(o.chave);
        // options saved without the buttons' entries: a list that restricts shows "Lista"
        const bool escolhida =
            !lista.isEmpty() || OpcaoValor(o.rbtLista->objectName()) == QStringLiteral("S");
        (escolhida ? o.rbtLista : o.rbtTodos)->setChecked(true);
        *o.lista = lista;  // last: choosing a button empties the list
    }
}
