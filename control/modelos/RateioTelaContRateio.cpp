// The control screen's side of IRateioTela, over what the screen gives its additions
// (TTelaRateio), and the features that use it.
#include "control/modelos/RateioTelaContRateio.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QPointer>
#include <memory>

#include "control/EventosSuspensos.h"
#include "control/SomaRateio.h"
#include "control/colar/ColarBancada.h"
#include "control/lote/TLoteRateio.h"
#include "control/modelos/ModelosBancada.h"
#include "core/Centavos.h"
#include "widgets/DBGrid.h"
#include "widgets/Dispatch.h"
#include "widgets/Padrao.h"

namespace {

const QString kValor = QStringLiteral("VRRATCCCTPAG");

}  // namespace

// Answers from three datasets: cdsCntPagar for the payable, cdsRatCtPagar for its cost-centre
// lines and cdsRateioCli for its client lines. `tela` and `lote` are kept by reference and must
// outlive the adapter.
class TRateioTelaContRateio : public QObject, public IRateioTela {
  public:
    TRateioTelaContRateio(TTelaRateio& tela, TLoteRateio& lote, QObject* parent)
        : QObject(parent), tela_(tela), lote_(lote), p_(tela.Pecas()) {
        setObjectName(QStringLiteral("RateioTelaContRateio"));
    }

    QWidget* Janela() override { return p_.tela; }
    QMenu* MenuRateio() override { return p_.tela->mnuManutencao; }
    QWidget* GradeClientes() override { return p_.dbgDetaRat; }
    TNetConnection& Conexao() override { return *p_.NetControlCentCust; }

    // With no payable open Campo gives an empty text, so the first comparison already fails. The
    // cost-centre lines must exist as well, because the total and the branches come from them.
    bool Editavel() override {
        return Campo("IDSTATPAG") == u"A" && tela_.MostraContaAtual() &&
               p_.cdsRatCtPagar->Active() && !p_.cdsRatCtPagar->IsEmpty() &&
               p_.cdsRateioCli->Active() && !p_.dbgDetaRat->ReadOnly();
    }

    // Without a payable the fields are empty, and callers test `empresa` for that. The key is then
    // "|||", not empty.
    TContaTela Conta() override {
        TContaTela c;
        c.empresa = Campo("CDEMPRESA");
        c.fornecedor = Campo("CDFORNECED");
        c.nomeFornecedor = Campo("NMRAZSOCFORN").trimmed();
        c.tipo = Campo("CDTPCTPAGAR");
        c.descricaoTipo = Campo("DSTPCTPAGAR").trimmed();
        c.texto = tela_.ContaAtualTexto();
        c.chave = Chave();
        return c;
    }

    // The sum is turned into cents once, and from there the features reckon in integers.
    qint64 Total() override { return ParaCentavos(SomaValores(*p_.cdsRatCtPagar)); }

    // Reads by row number, leaving the dataset's current row where it is; FilialAtual depends on
    // that row. Branches repeated over several lines count once.
    QSet<QString> Filiais() override {
        QSet<QString> out;
        const TField& f = p_.cdsRatCtPagar->FieldByName(QStringLiteral("CDFIRATCTPAG"));
        for (int r = 0; r < p_.cdsRatCtPagar->RecordCount(); ++r)
            out.insert(f.ValueAt(r).toString());
        return out;
    }

    QString FilialAtual() override {
        return p_.cdsRatCtPagar->FieldByName(QStringLiteral("CDFIRATCTPAG")).AsString();
    }

    // Rows are read by number, without moving the grid's current row. A row with a client but no
    // value yet is returned with 0 cents. When `posta` is set the call may change the dataset and
    // may throw.
    std::vector<TLinhaTela> Linhas(bool posta) override {
        std::vector<TLinhaTela> out;
        TDataSet& ds = *p_.cdsRateioCli;
        // A closed dataset means no lines, not an error; the commands' state is also worked out
        // before anything is loaded.
        if (!ds.Active()) return out;
        // Must come before the rows are read, or the amount still in the grid's editor would be
        // missing. If the grid refuses the text, EAbort ends the command before it has changed
        // anything.
        if (posta && Editing(&ds)) {
            // the line being typed is one of the lines, checked as a post checks it
            if (!p_.dbgDetaRat->UpdateData()) throw EAbort();
            ds.Post();
        }
        auto v = [&ds](const char* n, int r) {
            return ds.FieldByName(QString::fromLatin1(n)).ValueAt(r);
        };
        // Goes over the rows displayed, which can include one still being inserted when nothing
        // was posted.
        for (int r = 0; r < ds.DisplayRowCount(); ++r) {
            // a row being inserted with nothing typed yet is no line
            if (v("CDCLIENTE", r).toString().isEmpty() && v("VRRATCCCTPAG", r).isNull()) continue;
            out.push_back({v("CDFIRATCTPAG", r).toString(), v("CDCLIENTE", r).toString(),
                           v("IDTPIJURCLIE", r).toString(), v("NRINSJURCLIE", r).toString(),
                           v("NMRAZSOCCLIE", r).toString(),
                           ParaCentavos(v("VRRATCCCTPAG", r).toDouble())});
        }
        return out;
    }

    bool Pendente() override { return tela_.RateioPendente(); }

    // Appends and posts the lines one by one with the payable's key on them. They stay local until
    // the clerk confirms.
    void Acrescenta(const std::vector<TLinhaTela>& linhas) override {
        TDataSet& ds = *p_.cdsRateioCli;
        // The key comes from the payable and not from the lines, which know just their branch and
        // client.
        const QString chave[] = {Campo("CDFILIAL"), Campo("NRLANCTONF"), Campo("NRSEQVENPAG"),
                                 Campo("NRPARCELAPAG")};
        try {
            // the lines come whole, their clients found already: not the typed line's events
            TEventosSuspensos suspensos(ds);
            for (const TLinhaTela& l : linhas) {
                ds.Append();
                auto put = [&ds](const char* n, const QVariant& v) {
                    ds.FieldByName(QString::fromLatin1(n)).SetValue(v);
                };
                // Raised while the client's fields are filled, to tell the screen that the change
                // comes from here; the handler below lowers it if one of them throws.
                tela_.AtribuindoCliente(true);
                put("CDCLIENTE", l.cliente);
                put("IDTPIJURCLIE", l.tipo);
                put("NRINSJURCLIE", l.inscricao);
                put("NMRAZSOCCLIE", l.nome);
                tela_.AtribuindoCliente(false);
                put("CDFILIAL", chave[0]);
                put("NRLANCTONF", chave[1]);
                put("NRSEQVENPAG", chave[2]);
                put("NRPARCELAPAG", chave[3]);
                put("CDFIRATCTPAG", l.filial);
                put("VRRATCCCTPAG", DeCentavos(l.centavos));
                ds.Post();
            }
        } catch (...) {
            // The failure may have come between raising and lowering the flag. Left raised, it
            // would also cover what the clerk types next. The exception then goes on to the
            // caller.
            tela_.AtribuindoCliente(false);
            tela_.Habilita();
            throw;
        }
        // Outside the try block, so `suspensos` is gone by now and the screen is told once, after
        // the last line.
        tela_.LinhasPreenchidas();
    }

    // `antes` may be null, when the widget was destroyed meanwhile. If the grid is hidden too, the
    // focus is left as it is.
    void Foca(QWidget* antes) override {
        // after a dialog the keys go on where they were; only when that is gone, in the grid
        if (antes && antes->isVisible())
            antes->setFocus(Qt::OtherFocusReason);
        else if (p_.dbgDetaRat->isVisible())
            p_.dbgDetaRat->setFocus(Qt::OtherFocusReason);
    }

    void PoeAcimaDaGrade(QWidget* w) override {
        w->setParent(p_.panDetaRat);
        // below the workbench's figures, above the client grid's group
        auto* lay = qobject_cast<QBoxLayout*>(p_.panDetaRat->layout());
        if (!lay) return;
        // The layout knows only its direct items, so this climbs from the grid to the ancestor
        // that sits directly in the panel. Inserting at that ancestor's index pushes it down: with
        // the group at 1, the widget takes 1 and the group moves to 2.
        QWidget* grupo = p_.dbgDetaRat;
        while (grupo->parentWidget() && grupo->parentWidget() != p_.panDetaRat)
            grupo = grupo->parentWidget();
        const int i = lay->indexOf(grupo);
        // An index of -1 means the group is not in this layout; the widget then goes to the end.
        lay->insertWidget(i < 0 ? lay->count() : i, w);
    }

    // One event of the screen can raise many signals. Each calls `fn` at once, but they share a
    // single queued call, which sees the state after the event.
    void Observa(std::function<void()> fn) override {
        auto vivo = QPointer<QWidget>(p_.dbgDetaRat);
        // at once, and again once the event is over: a load names its payable after filling
        // the grids
        auto adiado = std::make_shared<bool>(false);  // a look after the event is queued
        auto segue = [this, fn, vivo, adiado] {
            if (!vivo) return;
            fn();
            if (*adiado) return;
            *adiado = true;
            Defer(this, [fn, vivo, adiado] {
                *adiado = false;
                if (vivo) fn();
            });
        };
        TDataSource* dtsClientes = p_.dbgDetaRat->DataSource();
        for (TDataSource* ds : {dtsClientes, p_.dtsRatCtPagar, p_.dtsCntPagar}) {
            if (!ds) continue;
            Bind(ds, &TDataSource::DataChanged, this, segue);
            Bind(ds, &TDataSource::RecordChanged, this, segue);
            Bind(ds, &TDataSource::StateChanged, this, segue);
        }
        // Moving to another payable changes what the commands depend on, even when no data change.
        Bind(p_.dtsCntPagar, &TDataSource::Scrolled, this, segue);
    }

    // Tells of a payable once: loading raises DataChanged several times, the first queued look
    // stores the key in carregada_ and the later ones find it equal.
    void AoCarregar(std::function<void()> fn) override {
        // a load puts another payable's lines in the grid and names it after: looked at once
        // the event is over, never inside it
        auto vivo = QPointer<QWidget>(p_.dbgDetaRat);
        TDataSource* dtsClientes = p_.dbgDetaRat->DataSource();
        Bind(dtsClientes, &TDataSource::DataChanged, this, [this, fn, vivo] {
            Defer(this, [this, fn, vivo] {
                // carregada_ is left alone when the payable is not shown, so its load can still be
                // told later.
                if (!vivo || !tela_.MostraContaAtual()) return;
                const QString chave = Chave();
                if (chave == carregada_) return;
                // Stored before `fn` runs, so that looks queued by changes `fn` makes do not call
                // it again.
                carregada_ = chave;
                fn();
            });
        });
    }

    void Habilita(QAction* a, bool enabled) override { a->setEnabled(enabled); }

    int Marcadas() override { return lote_.ContasMarcadas(); }

    // The cents are passed on unscaled, as proportions, so they need not add up to any payable's
    // total.
    void AplicaAsMarcadas(const QString& titulo, const std::vector<TLinhaTela>& linhas) override {
        std::vector<TLinhaLote> l;
        for (const TLinhaTela& x : linhas)
            l.push_back({x.filial, x.cliente, x.inscricao, x.tipo, x.nome, x.centavos});
        lote_.AplicaAsMarcadas(titulo, l);
    }

  private:
    // The separator keeps different keys apart: "1" and "12" would otherwise join into the same
    // text as "11" and "2".
    QString Chave() const {
        return Campo("CDFILIAL") + u'|' + Campo("NRLANCTONF") + u'|' + Campo("NRSEQVENPAG") + u'|' +
               Campo("NRPARCELAPAG");
    }
    // Gives an empty text when there is no payable, which spares Conta, Chave and Editavel a test
    // of their own.
    QString Campo(const char* nome) const {
        if (!p_.cdsCntPagar->Active() || p_.cdsCntPagar->IsEmpty()) return QString();
        return p_.cdsCntPagar->FieldByName(QString::fromLatin1(nome)).AsString();
    }

    TTelaRateio& tela_;
    TLoteRateio& lote_;
    const TPecasRateio& p_;
    QString carregada_;  // the payable whose load was last told
};

// The adapter is made first because the features keep a reference to it. It belongs to `parent`,
// while TModelosBancada makes itself a child of the screen's window, so neither is deleted here.
void MontaModelosEColagem(TTelaRateio& tela, TLoteRateio& lote, QObject* parent) {
    auto* adaptador = new TRateioTelaContRateio(tela, lote, parent);
    new TModelosBancada(*adaptador);
    new TColarBancada(*adaptador);
}
