/*
 * Turns a refused save into a choice and carries that choice out. EConflitoRateio picks out the
 * answers that qualify. Resolve then re-reads the stored lines, has MudancasDoOperador work out
 * the clerk's changes from the mirror, the edited lines and the fresh ones, and runs the dialog on
 * the result. Resolve leaves the screen's datasets alone until the dialog closes, and Reaplica
 * loads the packets that were read before it opened.
 */
#include "control/conflito/TConflitoRateio.h"

#include <QApplication>
#include <QPointer>
#include <functional>
#include <vector>

#include "control/LeituraRateio.h"
#include "control/conflito/TfrmConflitoRateio.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Routines.h"
#include "widgets/Padrao.h"

namespace {

const QString kValor = QStringLiteral("VRRATCCCTPAG");

// Copies the records into plain lines, with campos holding the values in field order so that a
// field index can address them. A dataset that is not active gives no lines.
std::vector<TLinhaConflito> LinhasConflito(const TDataSet& ds) {
    std::vector<TLinhaConflito> out;
    if (!ds.Active()) return out;
    const TField& filial = ds.FieldByName(QStringLiteral("CDFIRATCTPAG"));
    const TField& cliente = ds.FieldByName(QStringLiteral("CDCLIENTE"));
    const TField& valor = ds.FieldByName(kValor);
    for (int r = 0; r < ds.RecordCount(); ++r) {
        TLinhaConflito l{filial.ValueAt(r).toString(),
                         cliente.ValueAt(r).toString(),
                         valor.ValueAt(r).toDouble(),
                         {}};
        for (int f = 0; f < ds.FieldCount(); ++f) l.campos << ds.Field(f).ValueAt(r);
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace

TConflitoRateio::TConflitoRateio(TTelaRateio& tela, QObject* parent)
    : QObject(parent), tela_(tela), p_(tela.Pecas()) {}

bool TConflitoRateio::EConflitoRateio(const QVariant& answer) {
    const QVariantList a = answer.toList();
    // Three items with a nonzero first one are required, and the third must decode to a map whose
    // fields list names VRATUAL. A refusal without that field gives false.
    if (a.size() != 3 || a.at(0).toInt() == 0) return false;
    const QCborValue data = VariantToCbor(a.at(2));
    if (!data.isMap()) return false;
    for (const QCborValue& f : data.toMap().value(QStringLiteral("fields")).toArray())
        if (f.toArray().at(0).toString() == u"VRATUAL") return true;
    return false;
}

void TConflitoRateio::Resolve(const QVariant& answer) {
    // Held weakly because the focused widget may be destroyed while the dialog runs; the pointer
    // then reads as null and focus is left alone.
    const QPointer<QWidget> antes = QApplication::focusWidget();
    auto chave = [this](const char* n) {
        return p_.cdsCntPagar->FieldByName(QString::fromLatin1(n)).AsString();
    };
    // the lines as they are now; the clerk's stay as they are until the clerk decides
    const QVariantList data = LeRateioConta(
        p_.NetControlCentCust,
        {chave("CDFILIAL"), chave("NRLANCTONF"), chave("NRSEQVENPAG"), chave("NRPARCELAPAG")});
    TClientDataSet gravadas, autorias;
    gravadas.SetData(data.at(1));
    autorias.SetData(answer.toList().at(2));
    std::vector<TAutoriaConflito> quem;
    for (int r = 0; r < autorias.RecordCount(); ++r) {
        auto v = [&](const char* n) {
            return autorias.FieldByName(QString::fromLatin1(n)).ValueAt(r);
        };
        quem.push_back({v("CDFIRATCTPAG").toString(), v("CDCLIENTE").toString(),
                        v("CDOPERADOR").toString(), v("DSOPERACAO").toString(),
                        v("DTHRAUDITORIA").toDouble()});
    }
    // Positions inside campos, taken from cdsRateioCli but passed along with the lines of all
    // three datasets, so the mirror and the stored packet must keep the same field order.
    const TCamposConflito campos{
        p_.cdsRateioCli->FieldByName(QStringLiteral("NRINSJURCLIE")).Index(),
        p_.cdsRateioCli->FieldByName(QStringLiteral("IDTPIJURCLIE")).Index(),
        p_.cdsRateioCli->FieldByName(QStringLiteral("NMRAZSOCCLIE")).Index()};
    std::vector<TMudancaConflito> mudancas =
        MudancasDoOperador(LinhasConflito(*p_.cdsRateioEspelho), LinhasConflito(*p_.cdsRateioCli),
                           LinhasConflito(gravadas), quem, campos);
    for (TMudancaConflito& m : mudancas)
        m.inscricao = FormatMaskText(PictPess(m.pessoa), m.inscricao);
    TfrmConflitoRateio dlg(p_.tela, std::move(mudancas));
    const int r = dlg.exec();
    if (antes && antes->isVisible()) antes->setFocus(Qt::OtherFocusReason);
    if (r == TfrmConflitoRateio::Descartar) {
        // the clerk let them go: the stored lines, as Cancelar gives them
        tela_.CancelaRateio();
        return;
    }
    // Voltar is 0, the same as QDialog::Rejected, so Esc or closing the window also ends here with
    // the edited lines untouched.
    if (r != TfrmConflitoRateio::Reaplicar) {
        tela_.Habilita();
        return;
    }
    Reaplica(data, dlg.Mudancas());
}

void TConflitoRateio::Reaplica(const QVariantList& data,
                               const std::vector<TMudancaConflito>& mudancas) {
    // the fresh lines, then the clerk's changes on them, unsent, for Confirmar
    p_.cdsRatCtPagar->SetData(data.at(0));
    p_.cdsRateioCli->SetData(data.at(1));
    // The mirror is taken before the replay, so it holds the stored lines without the clerk's
    // changes. Copied after it, a later comparison would find no changes at all.
    p_.cdsRateioEspelho->SetData(p_.cdsRateioCli->Data());
    ReaplicaMudancas(*p_.cdsRateioCli, mudancas,
                     [this](bool sim) { tela_.AtribuindoCliente(sim); });
    tela_.LinhasPreenchidas();
}
