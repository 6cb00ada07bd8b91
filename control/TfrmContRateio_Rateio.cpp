// TfrmContRateio: editing, checking and saving of the client apportionment of the current
// payable (grid dbgDetaRat over cdsRateioCli) and the maintenance commands that act on it.
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>

#include "contract/MethodArgs.h"
#include "control/LeituraRateio.h"
#include "control/SomaRateio.h"
#include "control/TfrmContRateio.h"
#include "control/conflito/TConflitoRateio.h"
#include "core/Context.h"
#include "core/DataPacket.h"
#include "core/Routines.h"
#include "widgets/HostApp.h"
#include "widgets/Pesquisar.h"
#include "widgets/ShowAvi.h"

namespace {

const QString kValor = QStringLiteral("VRRATCCCTPAG");
const QString kInscricao = QStringLiteral("NRINSJURCLIE");

}  // namespace

// ---------------------------------------------------------------------------------------
// lines of the client apportionment

void TfrmContRateio::cdsRateioCliNewRecord(TDataSet& dataSet) {
    // what the current cost-centre line still lacks
    dataSet.FieldByName(kValor).SetAsFloat(cdsRatCtPagar->FieldByName(kValor).AsFloat() -
                                           vrSomaRateioCli);
}

void TfrmContRateio::cdsRateioCliAfterInsert(TDataSet& dataSet) {
    // a new line starts with its client (Incluir, Insert, Down on the last line)
    dbgDetaRat->SetSelectedField(kInscricao);
    const double valor = dataSet.FieldByName(kValor).AsFloat();
    vrSomaRateioCli = vrSomaRateioCli + valor;
    // exact comparison on purpose: only a complete apportionment gives a zero default
    if (vrSomaRatCtPagar == vrSomaRateioCli && valor == 0 && !cdsRateioCli->IsEmpty()) {
        FocaColuna(kValor);
        MensErro(msgPadrao->Msg(QStringLiteral("RATEIO_INV")), true);
    }
}

void TfrmContRateio::cdsRateioCliBeforePost(TDataSet& dataSet) {
    Vd_Cliente(true);
    // a line without a value is 0,00, as the figures and the sum count it: a null would reach
    // the server as "unchanged" and be added up there from the stored value
    if (dataSet.FieldByName(kValor).IsNull()) dataSet.FieldByName(kValor).SetAsFloat(0);
}

void TfrmContRateio::cdsRateioCliAfterPost(TDataSet& dataSet) {
    vrSomaRateioCli = 0;
    // back to the posted line
    vrSomaRateioCli = SomaPercorrendo(dataSet, TSomaParcela::Exata, dataSet.RecNo());
}

void TfrmContRateio::LinhasPreenchidas() {
    // the running total of the lines, as after a post
    cdsRateioCliAfterPost(*cdsRateioCli);
    cdsRateioCli->First();
    Habilita();
}

void TfrmContRateio::cdsRateioCliBeforeDelete(TDataSet& dataSet) {
    if (!ContaAberta())
        MensErro(QStringLiteral("A conta %1 não está em aberto: seu rateio por cliente só pode ser "
                                "consultado.")
                     .arg(ContaComoMostrada()),
                 true);
    vrSomaRateioCli = vrSomaRateioCli - dataSet.FieldByName(kValor).AsFloat();
}

void TfrmContRateio::cdsRateioCliAfterDelete(TDataSet&) {
    VerificaSomaRateio(false);
    GravaRateio();
    sbtVerificarClick(this);
}

void TfrmContRateio::cdsRateioCliAfterCancel(TDataSet&) {
    sbtVerificarClick(this);
}

void TfrmContRateio::cdsRateioCliNRINSJURCLIEChange(TField&) {
    if (!Editing(cdsRateioCli)) return;
    cdsRateioCli->FieldByName(QStringLiteral("NMRAZSOCCLIE")).Clear();
    // A number typed over the client's no longer names the client of the line: the code of the
    // last search would otherwise be saved under a number it does not have.
    if (!boAtribuindoCliente) cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE")).Clear();
}

void TfrmContRateio::cdsRateioCliNRINSJURCLIEGetText(TField&, QString& text, bool) {
    const QString tipo = cdsRateioCli->FieldByName(QStringLiteral("IDTPIJURCLIE")).AsString();
    text = FormatMaskText(PictPess(tipo), cdsRateioCli->FieldByName(kInscricao).AsString());
}

void TfrmContRateio::qryClienteNRINSJURCLIEGetText(TField&, QString& text, bool) {
    const QString tipo = qryCliente->FieldByName(QStringLiteral("IDTPIJURCLIE")).AsString();
    text = FormatMaskText(PictPess(tipo), qryCliente->FieldByName(kInscricao).AsString());
}

void TfrmContRateio::dbgDetaRatEditButtonClick(QObject*) {
    const TField* campo = dbgDetaRat->SelectedField();
    if (!campo || campo->FieldName != kInscricao) return;
    qryCliente->Close();
    qryCliente->ParamByName(QStringLiteral("P_TCDCLIENTE")).SetAsString(QStringLiteral("T"));
    qryCliente->ParamByName(QStringLiteral("P_CDCLIENTE")).Clear();
    qryCliente->Open();
    const QString texto = msgPadrao->Msg(QStringLiteral("Cliente")) + QLatin1Char('|') +
                          msgPadrao->Msg(QStringLiteral("Clie_Nc"));
    if (!Pesquisar(dtsClie, texto, false, true)) return;

    auto de = [this](const char* name) {
        return qryCliente->FieldByName(QString::fromLatin1(name)).AsString();
    };
    auto conta = [this](const char* name) {
        return cdsCntPagar->FieldByName(QString::fromLatin1(name)).AsString();
    };
    auto put = [this](const char* name, const QString& value) {
        cdsRateioCli->FieldByName(QString::fromLatin1(name)).SetAsString(value);
    };
    cdsRateioCli->Edit();
    boAtribuindoCliente = true;
    try {
        put("CDCLIENTE", de("CDCLIENTE"));
        put("IDTPIJURCLIE", de("IDTPIJURCLIE"));
        put("NRINSJURCLIE", de("NRINSJURCLIE"));  // empties the name: assigned next
        put("NMRAZSOCCLIE", de("NMRAZSOCCLIE"));
    } catch (...) {
        boAtribuindoCliente = false;
        throw;
    }
    boAtribuindoCliente = false;
    put("CDFILIAL", conta("CDFILIAL"));
    put("NRLANCTONF", conta("NRLANCTONF"));
    put("NRSEQVENPAG", conta("NRSEQVENPAG"));
    put("NRPARCELAPAG", conta("NRPARCELAPAG"));
    put("CDFIRATCTPAG", cdsRatCtPagar->FieldByName(QStringLiteral("CDFIRATCTPAG")).AsString());
}

void TfrmContRateio::dbgDetaRatColExit(QObject*) {
    const TField* campo = dbgDetaRat->SelectedField();
    if (campo && campo->FieldName == kInscricao) Vd_Cliente(false);
}

void TfrmContRateio::dbgDetaRatEnter(QObject*) {
    // only an open payable takes changes to its client lines
    dbgDetaRat->SetReadOnly(cdsCntPagar->FieldByName(QStringLiteral("IDSTATPAG")).AsString() !=
                            QLatin1String("A"));
}

void TfrmContRateio::Vd_Cliente(bool informado) {
    if (informado && EmptyString(cdsRateioCli->FieldByName(kInscricao).AsString())) {
        FocaColuna(kInscricao);
        MensErro(msgPadrao->Msg(QStringLiteral("Clie_Inf")), true);
    }
    const QString codigo = cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE")).AsString();
    const QVariant answer = NetControlCentCust->AppServer().Call(QStringLiteral("GetCliente"),
                                                                 GetClienteArg::Make(codigo));
    cdsCliente->SetData(CheckResultServ(answer, true, 0));
    if (cdsCliente->IsEmpty()) {
        FocaColuna(kInscricao);
        MensErro(msgPadrao->Msg(QStringLiteral("Clie_Nc")), true);
    }
}

bool TfrmContRateio::RateioPendente() const {
    if (!cdsRateioCli->Active()) return false;
    return cdsRateioCli->ChangeCount() > 0 || (Editing(cdsRateioCli) && cdsRateioCli->Modified());
}

bool TfrmContRateio::DescartaRateio() {
    if (!RateioPendente()) return true;
    if (!MessagePresenter().Confirm(msgPadrao->Msg(QStringLiteral("Rat_Descartar")))) {
        if (dbgDetaRat->isVisible()) dbgDetaRat->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // dropped at once, as Cancelar does, so that leaving does not ask again
    if (cdsRateioEspelho->Active()) cdsRateioCli->SetData(cdsRateioEspelho->Data());
    Habilita();
    return true;
}

void TfrmContRateio::pgcPadraoChanging(QObject*, bool& allowChange) {
    // leaving the form page drops the changes
    if (pgcPadrao->LeavingPage() == tshFormulario) allowChange = DescartaRateio();
}

void TfrmContRateio::FocaColuna(const QString& fieldName) {
    dbgDetaRat->SetSelectedField(fieldName);
    if (dbgDetaRat->isVisible()) dbgDetaRat->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------
// checking, saving and reloading

bool TfrmContRateio::ContaAberta() const {
    return cdsCntPagar->Active() && !cdsCntPagar->IsEmpty() &&
           cdsCntPagar->FieldByName(QStringLiteral("IDSTATPAG")).AsString() == QLatin1String("A");
}

QString TfrmContRateio::ContaComoMostrada() const {
    if (!cdsCntPagar->Active() || cdsCntPagar->IsEmpty()) return QString();
    auto campo = [this](const char* n) {
        return cdsCntPagar->FieldByName(QString::fromLatin1(n)).AsString().trimmed();
    };
    QString doc = campo("DOCUMENTO");
    if (doc.isEmpty()) doc = campo("NRLANCTONF");
    return QStringLiteral("%1, parcela %2").arg(doc, campo("NRPARCELAPAG"));
}

void TfrmContRateio::VerificaClientesRepetidos() {
    // one line per client and cost-centre branch, as the server keeps them
    const TField& filial = cdsRateioCli->FieldByName(QStringLiteral("CDFIRATCTPAG"));
    const TField& cliente = cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE"));
    QHash<QString, int> vistos;
    for (int row = 0; row < cdsRateioCli->RecordCount(); ++row) {
        const QString chave =
            filial.ValueAt(row).toString() + QChar(0x1f) + cliente.ValueAt(row).toString();
        if (vistos.contains(chave)) {
            cdsRateioCli->SetRecNo(row + 1);
            const QString nome =
                cdsRateioCli->FieldByName(QStringLiteral("NMRAZSOCCLIE")).AsString().trimmed();
            const QString inscricao = cdsRateioCli->FieldByName(kInscricao).DisplayText().trimmed();
            FocaColuna(kInscricao);
            MensErro(QStringLiteral("O cliente %1 aparece mais de uma vez no rateio da filial %2 "
                                    "da conta %3. Junte os valores numa linha só.")
                         .arg(QStringList{inscricao, nome}.join(u' ').trimmed(),
                              filial.ValueAt(row).toString(), ContaComoMostrada()),
                     true);
        }
        vistos.insert(chave, row);
    }
}

void TfrmContRateio::VerificaSomaRateio(bool confirmando) {
    if (Editing(cdsRateioCli)) {
        // a value still in the cell's editor belongs to the line
        if (!dbgDetaRat->UpdateData()) throw EAbort();
        cdsRateioCli->Post();
    }
    // what the server would refuse, refused here first, with the lines kept
    VerificaClientesRepetidos();
    // each share in cents, as the server adds them; the cursor stays on the last line
    vrSomaRateioCliArred = 0;
    vrSomaRateioCliArred = SomaPercorrendo(*cdsRateioCli, TSomaParcela::Centavos, 0);
    if (!cdsRateioCli->IsEmpty() && (!confirmando || boRateioCarregado) &&
        RoundDec(vrSomaRateioCliArred, 2) != RoundDec(vrSomaRatCtPagar, 2)) {
        cdsRateioCli->Edit();
        FocaColuna(kValor);
        MensErro(msgPadrao->Msg(QStringLiteral("RATEIO_INV")), true);
    }
}

TResultadoGravacao TfrmContRateio::ResultadoGravacao(const QString& chave, QString& motivo) {
    // the call reconnects (to the next server, when there are several) and logs in again
    const int tentativas = std::max(2, static_cast<int>(WebServers().size()));
    for (int i = 0; i < tentativas; ++i) {
        try {
            const QVariantList answer =
                NetControlCentCust->AppServer()
                    .Call(QStringLiteral("GetResultadoRateio"), GetResultadoRateioArg::Make(chave))
                    .toList();
            if (answer.at(0).toInt() != 0) {
                motivo = answer.at(1).toString();
                return TResultadoGravacao::Incerto;
            }
            return answer.at(2).toBool() ? TResultadoGravacao::Gravado
                                         : TResultadoGravacao::NaoGravado;
        } catch (const ENetError& e) {
            motivo = QString::fromUtf8(e.what());
        }
    }
    return TResultadoGravacao::Incerto;
}

QString TfrmContRateio::MotivoEmendavel(const QVariant& answer) {
    const QVariantList a = answer.toList();
    if (a.size() != 3 || a.at(0).toInt() == 0) return QString();
    return a.at(2).toMap().value(QStringLiteral("recusa")).toString();
}

void TfrmContRateio::DescartaAlteracoes() {
    cdsRateioCli->CancelUpdates();
    // the running total follows the lines that are left
    vrSomaRateioCli = SomaValores(*cdsRateioCli);
    // the state of the lines may not change here, so their state change would not enable the
    // commands for what is left
    Habilita();
}

void TfrmContRateio::GravaRateio() {
    if (cdsRateioCli->ChangeCount() == 0) return;
    VerificaContaDoRateio();
    // Respondido: the server's answer came. Otherwise the answer was lost (or the save never
    // left) and the outcome is what the server tells of the save's key.
    auto resultado = TResultadoGravacao::Respondido;
    QString motivo;
    QVariant conflito, emendavel;
    try {
        TShowAviGuard avi(Application().AviForm(), msgPadrao->Msg(QStringLiteral("Set_Rat")));
        const QVariant delta = cdsRateioCli->Delta();
        const QByteArray pacote = VariantToCbor(delta).toCbor();
        if (!stChaveGravacao.isEmpty() && pacote != baDeltaPendente) {
            // other changes than those of a save with no known outcome: that one first, so that
            // it can no longer arrive after these
            if (ResultadoGravacao(stChaveGravacao, motivo) == TResultadoGravacao::Incerto)
                resultado = TResultadoGravacao::Incerto;
            else
                stChaveGravacao.clear();
        }
        if (resultado == TResultadoGravacao::Respondido) {
            // the same changes sent again go under the same key: applied once at most
            if (stChaveGravacao.isEmpty()) {
                stChaveGravacao = NovaChaveGravacao();
                baDeltaPendente = pacote;
            }
            QVariant answer;
            try {
                answer = NetControlCentCust->AppServer().Call(
                    QStringLiteral("SetRateioCli"), SetRateioCliArg::Make(delta, stChaveGravacao));
            } catch (const ENetError& e) {
                motivo = QString::fromUtf8(e.what());
                resultado = e.OutcomeUnknown() ? ResultadoGravacao(stChaveGravacao, motivo)
                                               : TResultadoGravacao::NaoGravado;
            }
            if (resultado == TResultadoGravacao::Respondido) {
                stChaveGravacao.clear();
                // lines changed by another operator: the clerk settles it, nothing is dropped
                if (TConflitoRateio::EConflitoRateio(answer))
                    conflito = answer;
                else if (!MotivoEmendavel(answer).isEmpty())
                    emendavel = answer;
                else
                    CheckResultServ(answer, true, 0);
            }
        }
    } catch (...) {
        DescartaAlteracoes();
        throw;
    }
    if (conflito.isValid()) {
        // the save did not happen: whatever the clerk decides, the operation under way stops
        conflito_->Resolve(conflito);
        throw EAbort();
    }
    if (emendavel.isValid()) {
        // a refusal the clerk can mend: the lines stay on screen, unsent, as typed
        const QString recusa = MotivoEmendavel(emendavel);
        Habilita();
        if (recusa == u"soma")
            FocaColuna(kValor);
        else if (recusa == u"repetido" || recusa == u"cliente")
            FocaColuna(kInscricao);
        MensErro(emendavel.toList().value(1).toString(), true);
    }
    switch (resultado) {
        case TResultadoGravacao::Respondido:
            cdsRateioCli->MergeChangeLog();
            return;
        case TResultadoGravacao::Gravado:
            stChaveGravacao.clear();
            cdsRateioCli->MergeChangeLog();
            MessagePresenter().ShowInfo(msgPadrao->Msg(QStringLiteral("Rat_Gravado")));
            return;
        case TResultadoGravacao::NaoGravado:
            // the changes stay for the clerk to confirm again; a new save gets a new key
            stChaveGravacao.clear();
            Habilita();
            MensErro(msgPadrao->Msg(QStringLiteral("Rat_NGravado")), true);
            return;
        case TResultadoGravacao::Incerto:
            // the key stays: confirming the same changes again cannot apply them twice
            Habilita();
            MensErro(msgPadrao->Msg(QStringLiteral("Rat_Incerto")).arg(motivo), true);
            return;
    }
}

void TfrmContRateio::sbtVerificarClick(QObject*) {
    if (pgcPadrao->ActivePage() != tshFormulario) return;
    CarregaRateio();
}

// ---------------------------------------------------------------------------------------
// maintenance commands

void TfrmContRateio::sbtConfirmarClick(QObject* sender) {
    VerificaSomaRateio(true);
    GravaRateio();
    TfrmPadrao::sbtConfirmarClick(sender);
    sbtVerificarClick(sender);
}

void TfrmContRateio::sbtCancelarClick(QObject* sender) {
    if (cdsRateioEspelho->Active()) cdsRateioCli->SetData(cdsRateioEspelho->Data());
    sbtVerificarClick(sender);
    TfrmPadrao::sbtCancelarClick(sender);
}

void TfrmContRateio::sbtIncluirClick(QObject* sender) {
    TfrmPadrao::sbtIncluirClick(sender);
    mnuFormulario->setChecked(pgcPadrao->ActivePage() == tshFormulario);
    mnuFolhaDados->setChecked(pgcPadrao->ActivePage() == tshFolhaDados);
    dbgDetaRat->setFocus(Qt::OtherFocusReason);
    dbgDetaRat->SetSelectedField(kInscricao);
    cdsRateioCli->Edit();
}

void TfrmContRateio::sbtAlterarClick(QObject* sender) {
    TfrmPadrao::sbtAlterarClick(sender);
    dbgDetaRat->setFocus(Qt::OtherFocusReason);
}

void TfrmContRateio::sbtProcurarClick(QObject*) {
    Procura(pgcPadrao->ActivePage() == tshFormulario ? static_cast<TDataSet*>(cdsRateioCli)
                                                     : static_cast<TDataSet*>(cdsCntPagar));
}
